#!/usr/bin/env bash
# Runs the program on its built-in demo, in a demo home under the build folder: the navikit-site
# stand-in serves the community site and the other services on a free local port for as long as the
# program runs, and the configuration carries the demo account (demo / demo).
set -euo pipefail
BUILD=$1; shift
DEMO=$BUILD/demo-home
mkdir -p "$DEMO/Documents" "$DEMO/config"
export XDG_CONFIG_HOME=$DEMO/config
export HOME=$DEMO

SITE_OUT=$(mktemp)
# NAVIKIT_DEMO_SITE_OPTIONS adds options to the stand-in, e.g. --new-version for the update notice.
# shellcheck disable=SC2086
"$BUILD/navikit-site" 0 ${NAVIKIT_DEMO_SITE_OPTIONS:-} >"$SITE_OUT" &
SITE_PID=$!
stop_site() {
  kill "$SITE_PID" 2>/dev/null || true
  wait "$SITE_PID" 2>/dev/null || true
  rm -f "$SITE_OUT"
}
trap stop_site EXIT
for _ in $(seq 100); do
  [ -s "$SITE_OUT" ] && break
  kill -0 "$SITE_PID" 2>/dev/null || { echo "navikit-site n'a pas démarré." >&2; exit 1; }
  sleep 0.1
done
NAVIKIT_SERVICES=$(head -n 1 "$SITE_OUT")
[ -n "$NAVIKIT_SERVICES" ] || { echo "navikit-site n'a pas donné son port." >&2; exit 1; }
export NAVIKIT_SERVICES
echo "Site de démonstration : http://$NAVIKIT_SERVICES/"

"$BUILD/navikit-cli" demo-config --forum >/dev/null

# The sample plug-in and its picture, listed on the plug-in page.
if [ -d "$BUILD/demo-plugins" ]; then
  mkdir -p "$DEMO/Documents/navikit/plugins"
  cp "$BUILD/demo-plugins/"* "$DEMO/Documents/navikit/plugins/"
fi

DEMO_DEVICES=$(dirname "$0")/demo-devices.sh
if [ -f "$DEMO_DEVICES" ]; then
  # shellcheck source=/dev/null
  source "$DEMO_DEVICES"
fi

# The web views' engine (Chromium) refuses to start as root inside its sandbox; the demo runs as
# root on a fresh machine, so there it runs without it (the demo only shows the local stand-in's pages).
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a "$BUILD/navikit" "$@" || status=$?
else
  "$BUILD/navikit" "$@" || status=$?
fi
exit "$status"
