#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree:
# the programs run from there, the template settings are Windows-1252 with
# CR LF line ends and read back, the units pass systemd-analyze verify and the
# desktop entries pass desktop-file-validate.
#   install_tree.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

programs=(Porvali Tessera Pontex Nuntio Snoopra Visoro Startela Arkivo Revivo Portivo porvali-admin porvali-db porvali-bus substation-sim)
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p missing"
done
for f in share/porvali/Porvali.ini share/porvali/60-porvali-serial.rules share/porvali/porvali-visoro-autostart.desktop \
         share/applications/porvali-admin.desktop share/applications/porvali-visoro.desktop \
         share/applications/porvali-startela.desktop lib/systemd/system/porvali-nuntio.service lib/systemd/system/porvali-nuntio.socket \
         lib/systemd/system/porvali-tessera@.service lib/systemd/system/porvali-pontex@.service lib/systemd/system/porvali-portivo.service \
         lib/systemd/system/porvali-.service.d/hardening.conf lib/tmpfiles.d/porvali.conf \
         etc/default/porvali etc/logrotate.d/porvali lib/porvali/new-site-settings lib/porvali/site-modes \
         share/doc/porvali/install.md share/doc/porvali/copyright share/doc/porvali/changelog.gz \
         share/doc/porvali/README.backup.md share/doc/porvali/README.restore.md; do
  [ -f "$prefix/$f" ] || fail "$f missing"
done
ls "$prefix"/share/doc/porvali/README.*.md >/dev/null || fail "no program README"
# Nothing of the build's own: no tests, benchmarks or screenshot tools.
extra=$(ls "$prefix/bin" | grep -Evx "$(IFS='|'; echo "${programs[*]}")" || true)
[ -z "$extra" ] || fail "unexpected programs: $extra"

# The installed programs answer from their new place.
"$prefix/bin/Tessera" --version | grep -q '^Tessera ' || fail "Tessera --version"

# The template: every line ends in CR LF, it is not UTF-8 (the letters are
# single Windows-1252 bytes), and a new site's home reads it.
ini=$prefix/share/porvali/Porvali.ini
[ "$(grep -c $'\r$' "$ini")" = "$(wc -l <"$ini")" ] || fail "Porvali.ini has lines without CR LF"
grep -q $'K\xe4rpp\xe4' "$ini" || fail "Porvali.ini is not Windows-1252"
home=$(mktemp -d -p "$prefix")
cp "$ini" "$home/Porvali.ini"
out=$(PORVALI_HOME=$home "$prefix/bin/Nuntio" --check-config || true)
grep -q "Kotikansio: $home" <<<"$out" || fail "Nuntio does not take PORVALI_HOME: $out"
grep -q "Väylänimi: Nuntio01" <<<"$out" || fail "template not read: $out"

# A new site's settings: the template with a random pass phrase of its own,
# still Windows-1252 and CR LF, for the group only; existing settings stay.
make_site=$prefix/lib/porvali/new-site-settings
site1=$(mktemp -d -p "$prefix") site2=$(mktemp -d -p "$prefix")
"$make_site" "$ini" "$site1/Porvali.ini" && "$make_site" "$ini" "$site2/Porvali.ini"
phrase1=$(grep -a '^PassPhraseHex=' "$site1/Porvali.ini" | tr -d '\r') phrase2=$(grep -a '^PassPhraseHex=' "$site2/Porvali.ini" | tr -d '\r')
[[ $phrase1 =~ ^PassPhraseHex=[0-9a-f]{56}$ ]] || fail "no pass phrase in a new site: $phrase1"
[ "$phrase1" != "$phrase2" ] || fail "two sites got the same pass phrase"
grep -aq $'^ListenAddress=127.0.0.1\r$' "$site1/Porvali.ini" || fail "a new site listens beyond this computer"
[ "$(grep -c $'\r$' "$site1/Porvali.ini")" = "$(wc -l <"$site1/Porvali.ini")" ] || fail "new settings lost CR LF"
[ "$(diff <(grep -av '^PassPhraseHex=' "$site1/Porvali.ini") <(grep -av '^; PassPhraseHex=' "$ini"))" = "" ] \
  || fail "new settings differ from the template beyond the pass phrase"
[ "$(stat -c %a "$site1/Porvali.ini")" = 660 ] || fail "new settings are not 0660"
before=$(md5sum <"$site1/Porvali.ini")
"$make_site" "$ini" "$site1/Porvali.ini"
[ "$(md5sum <"$site1/Porvali.ini")" = "$before" ] || fail "existing settings were written over"

# An older version's site (folders 0755, files 0644) gets the modes of a new
# one: the group writes the folders, the database and the settings, reads
# the logs; others nothing. A link inside leads nowhere: its target keeps
# its mode.
old=$(mktemp -d -p "$prefix")
mkdir -p "$old/site/data" "$old/logs"
echo db >"$old/site/data/Porvali.sqlite" && echo ini >"$old/site/Porvali.ini" && echo log >"$old/logs/Tessera_virhe.log"
echo outside >"$old/outside"
ln -s "$old/outside" "$old/site/link"
chmod 0755 "$old/site" "$old/site/data" "$old/logs"
chmod 0644 "$old/site/data/Porvali.sqlite" "$old/site/Porvali.ini" "$old/logs/Tessera_virhe.log" "$old/outside"
"$prefix/lib/porvali/site-modes" "$old/site" "$old/logs"
while read -r mode path; do
  [ "$(stat -c %a "$old/$path")" = "$mode" ] || fail "$path is $(stat -c %a "$old/$path") after site-modes, not $mode"
done <<'MODES'
2770 site
2770 site/data
2770 logs
660 site/data/Porvali.sqlite
660 site/Porvali.ini
640 logs/Tessera_virhe.log
644 outside
MODES

# The units, with the programs where this install put them.
units=$(mktemp -d -p "$prefix")
for u in "$prefix"/lib/systemd/system/*.service; do
  sed "s#/usr/bin/#$prefix/bin/#" "$u" >"$units/$(basename "$u")"
done
cp "$prefix/lib/systemd/system/porvali-nuntio.socket" "$units/"
cp -r "$prefix/lib/systemd/system/porvali-.service.d" "$units/"
cp "$units/porvali-tessera@.service" "$units/porvali-tessera@01.service"
cp "$units/porvali-pontex@.service" "$units/porvali-pontex@02.service"
if command -v systemd-analyze >/dev/null; then
  verify=$(cd "$units" && systemd-analyze verify --man=no porvali-nuntio.socket porvali-nuntio.service porvali-tessera@01.service \
             porvali-pontex@02.service porvali-portivo.service 2>&1) || fail "systemd-analyze verify: $verify"
  # Problems of the units themselves are reported by name even when the status is 0.
  if grep -E 'porvali-[a-z@0-9]+\.(service|socket):' <<<"$verify"; then fail "systemd-analyze verify: $verify"; fi
  # The sandbox: each unit's exposure below 4 (systemd-analyze's scale, 10 the worst).
  for u in porvali-nuntio.service porvali-tessera@01.service porvali-pontex@02.service porvali-portivo.service; do
    level=$(cd "$units" && systemd-analyze security --offline=true "./$u" 2>/dev/null |
              sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    [ -n "$level" ] || fail "systemd-analyze security: no figure for $u"
    awk -v l="$level" 'BEGIN { exit !(l < 4) }' || fail "$u: exposure $level, not below 4"
    echo "$u: exposure $level"
  done
else
  fail "systemd-analyze is not installed (scripts/install-deps.sh)"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix"/share/applications/*.desktop "$prefix"/share/porvali/*.desktop \
    || fail "desktop-file-validate"
else
  fail "desktop-file-validate is not installed (scripts/install-deps.sh)"
fi
echo "installed tree complete"
