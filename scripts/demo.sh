#!/usr/bin/env bash
# The demo: installs, builds and runs the demo sports centre on the embedded
# database in demo-home/: the launcher Startela starts the message server, the
# card server on a simulated serial line of sub-stations, the follow-up display and the web
# program (its address and a demo login are printed). Cards are swiped at
# the doors by a script; every answer shows on the terminal. A second line of
# doors is served through the bridge Pontex. Stop with Ctrl-C.
# DEMO_ONCE=1 stops after the swipes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
bin=$(pwd)/${BUILD_DIR:-build}/bin
home=${DEMO_HOME:-demo-home}
case "$home" in /*) ;; *) home=$(pwd)/$home ;; esac
port=${DEMO_PORT:-40201}
web_port=${DEMO_WEB_PORT:-40280}
mkdir -p "$home"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # The programs Startela started run on their own; each was given this home.
  pkill -f -- "--home $home" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# The sub-stations: a simulated serial line; its path goes into the settings.
swipes="$home/swipes.txt"
cat > "$swipes" <<'SWIPES'
wait 7000
card A 0001
card B 0002
card B 0003
card A 0091
card B 0092
card A 0094
card A 0006 N=4321
card A 0006 N=1111
card C 0093
card E 0009
card D 0002
wait 3000
SWIPES
# A second line of doors, driven by the bridge Pontex01 (it shares the doors'
# settings of server 01, so the same rules apply on both lines).
bridge_swipes="$home/bridge-swipes.txt"
cat > "$bridge_swipes" <<'SWIPES'
wait 8000
card A 0005
card B 0001
card B 0095
wait 4000
SWIPES
start_line() {  # script, log: prints the pseudo-terminal of a simulated line
  "$bin/substation-sim" --pty --script "$1" --stay > "$2" 2>&1 & pids+=($!)
  for _ in $(seq 50); do grep -q '^PTY ' "$2" 2>/dev/null && break; sleep 0.1; done
}
start_line "$swipes" "$home/substations.log"
start_line "$bridge_swipes" "$home/bridge-substations.log"
pty=$(sed -n 's/^PTY //p' "$home/substations.log" | head -1)
bridge_pty=$(sed -n 's/^PTY //p' "$home/bridge-substations.log" | head -1)

printf '%s\r\n' "[Defaults]" "Tessera=01" "CompanyNumbers=1234" \
  "[Tessera01]" "RS485=YES" "CommPort=$pty" \
  "[Pontex]" "Pontex=01" "CommPort=$bridge_pty" "MasterTessera=01" \
  "[MessageSrv]" "Use=YES" "ServerAddress=127.0.0.1" "ServerPort=$port" "Port=$port" \
  "[Visoro]" "ShowTime=3" "[Web]" "Port=$web_port" > "$home/Porvali.ini"
# The launcher Startela brings the programs up one after another
# (name#command#seconds before the next#caption of a running copy).
logged="/bin/sh \"$(pwd)/scripts/run-logged.sh\""
printf '%s\r\n' "[Startela]" \
  "Run_0=Nuntio#$logged \"$home/nuntio.log\" \"$bin/Nuntio\" --headless --home \"$home\"#1#Nuntio01" \
  "Run_1=Visoro#$logged \"$home/visoro.log\" \"$bin/Visoro\" --headless --home \"$home\"#0#Seurantanäyttö" \
  "Run_2=Tessera#$logged \"$home/tessera.log\" \"$bin/Tessera\" --headless --home \"$home\"#0#TesseraServeri" \
  "Run_3=Pontex#$logged \"$home/pontex.log\" \"$bin/Pontex\" --headless --home \"$home\"#0#PontexServeri" \
  "Run_4=Portivo#$logged \"$home/portivo.log\" \"$bin/Portivo\" --headless --home \"$home\"#0#Portivo01" \
  | iconv -f UTF-8 -t WINDOWS-1252 >> "$home/Porvali.ini"
if [ ! -f "$home/data/PORVALI.sqlite" ]; then
  "$bin/porvali-db" --home "$home" init > /dev/null
  "$bin/porvali-db" --home "$home" demo
  # The administration program's demo administrator: admin / kaarna.
  printf 'kaarna\n' | "$bin/porvali-db" --home "$home" user add admin --admin
fi

echo "== Startela starts Nuntio (message server, port $port), Visoro01 (follow-up display),"
echo "   Tessera01 (card server on $pty), Pontex01 (bridge on $bridge_pty) and Portivo01 (web program)"
echo "== Watch the doors live in a browser: http://127.0.0.1:$web_port/  (user admin, password kaarna)"
"$bin/Startela" --headless --home "$home" | sed -u 's/^/Startela: /'
echo "== Cards swiped at the doors of both lines (answers below; logs in $home)"
tail -n +2 -f "$home/substations.log" | sed -u 's/^/line 1: /' & pids+=($!)
tail -n +2 -f "$home/bridge-substations.log" | sed -u 's/^/line 2: /' & pids+=($!)
sleep 9
echo "== Names shown on the follow-up display Visoro01:"
grep -a "^Rcv: Show" "$home/visoro.log" | cut -d^ -f7-8 || true
if [ "${DEMO_ONCE:-0}" = 1 ]; then exit 0; fi
echo "== Running; the card server's log is $home/tessera.log. Ctrl-C stops."
wait
