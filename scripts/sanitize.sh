#!/usr/bin/env bash
# Builds everything (plugin, host, client, tests) with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (the CMake preset "asan") and runs every test
# there. Every process the tests start writes its sanitizer reports to
# build-asan/sanitizer-reports/; the run passes only when every test passes and no process
# reported anything.
#
#   scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build=${LUMARIN_ASAN_BUILD_DIR:-$top/build-asan}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset asan -S "$top" -B "$build"
fi
cmake --build "$build" -j "$(nproc)"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
supp="$top/scripts/sanitize"
# Programs that are not ours (qmlscene standing for a user's app) get the runtimes preloaded,
# since the instrumented plugin can only run in a process whose first library is the runtime.
export LUMARIN_TEST_HOST_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"

status=0
# As in test.sh: an end-to-end test that fails on a loaded machine runs again, up to twice. A
# sanitizer report of any run still fails the whole run (below).
(cd "$build" && ctest -j "$(nproc)" --output-on-failure --repeat until-pass:3 "$@") || status=$?

if compgen -G "$reports/*" >/dev/null; then
    echo "Sanitizer reports:" >&2
    for f in "$reports"/*; do
        echo "==== $f" >&2
        cat "$f" >&2
    done
    status=1
fi
[ $status -eq 0 ] && echo "Sanitizer run clean: every test passed, no process reported anything."
exit $status
