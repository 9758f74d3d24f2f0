# Sourced by tools/demo.sh: simulated navigators for the demo.
# - a classic unit (drive E:) built by navikit-device under the demo home, shown through NAVIKIT_DRIVES;
# - the network navigator served by navikit-site, found through the two registry values of the
#   network link (DhcpServer = the stand-in's host:port, DhcpIPAddress = 127.0.0.1, always ours).
# Needs BUILD, DEMO, XDG_CONFIG_HOME and NAVIKIT_SERVICES from demo.sh.

demo_devices_setup() {
  mkdir -p "$DEMO/devices"
  local units
  units=$(cd "$DEMO/devices" && pwd)
  local gps=$units/gps
  rm -rf "$gps"
  # Ephemeris two days out of date: the GPS QuickFix tool has work to do.
  local expiry=$(( $(date +%s) - 2 * 86400 ))
  "$BUILD/navikit-device" classic "$gps" \
    --serial VD4711A0815 --name "TomTom ONE XL" --hardware "TomTom ONE XL" \
    --map Western_Europe=855.2345 --map France=850.1234 --map Benelux=845.1100 \
    --current Western_Europe --expiry "$expiry" --user demo@geomundo.eu >/dev/null ||
    { echo "navikit-device n'a pas pu créer le GPS de démonstration." >&2; return 1; }
  export NAVIKIT_DRIVES="E=$gps|VD4711A0815"

  local registry=$XDG_CONFIG_HOME/navikit/registry.ini
  local key='HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\services\Tcpip\Parameters\Interfaces\{21D3B422-A039-4899-ADAE-24671D291929}'
  mkdir -p "$(dirname "$registry")"
  touch "$registry"
  # Drop an earlier run's section (its port is stale), then write the current one.
  awk -v key="[$key]" '
    /^\[/ { line = $0; sub(/\r$/, "", line); skip = (tolower(line) == tolower(key)) }
    !skip { print }
  ' "$registry" >"$registry.new"
  printf '%s\nDhcpServer=%s\nDhcpIPAddress=127.0.0.1\n' "[$key]" "$NAVIKIT_SERVICES" >>"$registry.new"
  mv "$registry.new" "$registry"
  echo "GPS de démonstration : E: = $gps ; GPS réseau : http://$NAVIKIT_SERVICES/mpnd/settings"
}

demo_devices_setup
