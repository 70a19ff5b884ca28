#!/usr/bin/env bash
# A new user's first hour, scripted: on a fresh demo database the walkthrough
# creates the customer "Äijälä Testi" with "U", finds her with "äij", sells her a
# count card of 10 visits at the gym, swipes the card at door A of the
# sub-station simulator through the real card server Tessera (headless), sees
# her in "Viimeinen veto" and 9 visits left in the card window. Pictures go to
# docs/admin/newuser-*.png (or to the folder given). Exit status 0 when every
# step did what it should.
#   scripts/walkthrough-newuser.sh [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(pwd)/${BUILD_DIR:-build}/bin
out=${1:-docs/admin}
home=$(mktemp -d /tmp/porvali-newuser.XXXXXX)
trap 'rm -rf "$home"' EXIT
printf '%s\r\n' "[Defaults]" "Tessera=01" "CompanyNumbers=1234" "[MessageSrv]" "Use=NO" > "$home/Porvali.ini"
"$bin/porvali-db" --home "$home" init > /dev/null
"$bin/porvali-db" --home "$home" demo > /dev/null
printf 'kaarna\n' | "$bin/porvali-db" --home "$home" user add admin --admin > /dev/null
xvfb-run -a -s "-screen 0 1280x800x24" "$bin/porvali-admin-walkthrough" --home "$home" newuser admin kaarna "$out"
