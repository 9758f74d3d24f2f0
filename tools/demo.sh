#!/usr/bin/env bash
# Runs the program on its built-in demo, in a demo home under the build folder.
set -euo pipefail
BUILD=$1; shift
DEMO=$BUILD/demo-home
mkdir -p "$DEMO/Documents" "$DEMO/config"
export XDG_CONFIG_HOME=$DEMO/config
export HOME=$DEMO
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$BUILD/navikit" "$@"
fi
exec "$BUILD/navikit" "$@"
