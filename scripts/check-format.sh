#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as .clang-format says (with the clang-format
# Debian 12 ships); CI runs it before the build. With --fix, formats those files in place.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
LUMARIN_WITH_FORMAT=1 "$top/scripts/install-deps.sh"
cd "$top"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "check-format: the files above differ from .clang-format; scripts/check-format.sh --fix" \
        "formats them" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format says"
