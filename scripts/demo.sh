#!/usr/bin/env bash
# The demo, from a fresh clone: installs what is missing, builds, starts the
# demo camera and the deck with a live camera key, and prints the address of
# the deck page. Ctrl+C stops it all.
#
#   scripts/demo.sh                        any free port, a standard Stream Deck
#   KEYCAM_DECK_PORT=8700 scripts/demo.sh  a fixed port
#   KEYCAM_DECK_DEVICE=xl scripts/demo.sh  another model: standard, mini, xl, plus or neo
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# Only what the demo runs; scripts/test.sh builds the rest.
scripts/build.sh plain keycam keycam_bundle keycam_deck demo_camera onvif_camera

build=build
logs=$build/demo
mkdir -p "$logs"

camera_pid=""
onvif_pid=""
deck_pid=""
stop_all() {
  trap - EXIT INT TERM
  # The deck closes the plugin's connection, and the plugin ends with it.
  if [ -n "$deck_pid" ]; then kill -TERM "$deck_pid" 2>/dev/null || true; wait "$deck_pid" 2>/dev/null || true; fi
  if [ -n "$onvif_pid" ]; then kill -TERM "$onvif_pid" 2>/dev/null || true; wait "$onvif_pid" 2>/dev/null || true; fi
  if [ -n "$camera_pid" ]; then kill -TERM "$camera_pid" 2>/dev/null || true; wait "$camera_pid" 2>/dev/null || true; fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Prints the address from the program's "READY <address>" line once it is there.
ready_address() {
  local log=$1 pid=$2
  for _ in $(seq 300); do
    local line
    line=$(grep -m1 '^READY ' "$log" 2>/dev/null || true)
    if [ -n "$line" ]; then echo "${line#READY }"; return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "demo: $log tells why it did not start:" >&2
  cat "$log" >&2
  return 1
}

"$build/demo_camera" > "$logs/camera.log" 2>&1 &
camera_pid=$!
camera_url=$(ready_address "$logs/camera.log" "$camera_pid")

# The same camera as ONVIF answers it, on 127.0.0.1 only, for "Add by address".
# Nothing here searches the network: Find cameras belongs inside a test's namespace.
"$build/onvif_camera" --bind 127.0.0.1 --name "keycam%20demo" --hardware demo \
  --profile "demo_main,Demo camera,640,480,JPEG,$camera_url" > "$logs/onvif.log" 2>&1 &
onvif_pid=$!
onvif_address="onvif://127.0.0.1:$(ready_address "$logs/onvif.log" "$onvif_pid")"

"$build/keycam_deck" --port "${KEYCAM_DECK_PORT:-0}" --device "${KEYCAM_DECK_DEVICE:-standard}" \
  --camera "$camera_url" > "$logs/deck.log" 2>&1 &
deck_pid=$!
deck_url=$(ready_address "$logs/deck.log" "$deck_pid")

cat <<TEXT

keycam demo is running.
  Deck page:  $deck_url   <- open this in a browser
  Camera:     $camera_url (a moving test picture, already on the first key)
  ONVIF:      $onvif_address (the same camera: Find cameras, Add by address)
  Logs:       $logs/deck.log (deck and plugin), $logs/camera.log, $logs/onvif.log
Press Ctrl+C to stop.
TEXT
wait "$deck_pid"
