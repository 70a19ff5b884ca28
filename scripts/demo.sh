#!/usr/bin/env bash
# The demo: installs, builds and runs the system on the embedded database in
# demo-home/. Stop with Ctrl-C. DEMO_ONCE=1 stops after the first round.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
bin=${BUILD_DIR:-build}/bin
home=${DEMO_HOME:-demo-home}
mkdir -p "$home"
port=${DEMO_PORT:-40201}
if [ ! -f "$home/Porvali.ini" ]; then
  printf '[MessageSrv]\r\nUse=YES\r\nServerAddress=127.0.0.1\r\nServerPort=%s\r\nPort=%s\r\n' "$port" "$port" > "$home/Porvali.ini"
fi
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

echo "== Nuntio, the message server, on port $port"
"$bin/Nuntio" --headless --home "$home" --show-messages & pids+=($!)
sleep 1
echo "== Visoro01 listens; Tessera01 sends it a greeting through the bus"
"$bin/porvali-bus" --home "$home" --name Visoro01 --wait 3 & pids+=($!)
sleep 0.5
"$bin/porvali-bus" --home "$home" --name Tessera01 --to Visoro01 --kind Show --data "OK^Matti Meikäläinen^Tervetuloa^" --wait 1
sleep 2
if [ "${DEMO_ONCE:-0}" = 1 ]; then exit 0; fi
echo "== Running; Ctrl-C stops"
wait
