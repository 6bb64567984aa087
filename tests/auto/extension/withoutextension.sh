#!/bin/sh
# The host with the plugin that lacks the protocol's extension, as the app `lumarin run` starts:
# the client points the app at its own plugins, and this puts the older service in their place.
QT_PLUGIN_PATH="$LUMARIN_PLUGINS_WITHOUT_EXTENSION" exec "$LUMARIN_WRAPPED_HOST" "$@"
