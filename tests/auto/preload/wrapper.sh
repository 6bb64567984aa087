#!/bin/sh
# The kind of launch script apps ship: the shell in between makes no application object, so
# the preload library must stay in LD_PRELOAD for the app it starts.
exec "$LUMARIN_PLAINAPP" "$@"
