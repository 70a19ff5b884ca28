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

for p in Porvali Tessera Pontex Nuntio Snoopra Visoro Startela Arkivo Revivo Portivo porvali-db porvali-bus substation-sim; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p missing"
done
for f in share/porvali/Porvali.ini share/porvali/60-porvali-serial.rules share/porvali/porvali-visoro-autostart.desktop \
         share/applications/porvali-admin.desktop share/applications/porvali-visoro.desktop \
         share/applications/porvali-startela.desktop lib/systemd/system/porvali-nuntio.service \
         lib/systemd/system/porvali-tessera@.service lib/systemd/system/porvali-pontex@.service lib/systemd/system/porvali-portivo.service \
         etc/default/porvali share/doc/porvali/install.md share/doc/porvali/copyright share/doc/porvali/changelog.gz; do
  [ -f "$prefix/$f" ] || fail "$f missing"
done
ls "$prefix"/share/doc/porvali/README.*.md >/dev/null || fail "no program README"
# Nothing of the build's own: no tests, benchmarks or screenshot tools.
extra=$(ls "$prefix/bin" | grep -Ev '^(Porvali|Tessera|Pontex|Nuntio|Snoopra|Visoro|Startela|Arkivo|Revivo|Portivo|porvali-db|porvali-bus|substation-sim)$' || true)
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

# The units, with the programs where this install put them.
units=$(mktemp -d -p "$prefix")
for u in "$prefix"/lib/systemd/system/*.service; do
  sed "s#/usr/bin/#$prefix/bin/#" "$u" >"$units/$(basename "$u")"
done
cp "$units/porvali-tessera@.service" "$units/porvali-tessera@01.service"
cp "$units/porvali-pontex@.service" "$units/porvali-pontex@02.service"
if command -v systemd-analyze >/dev/null; then
  verify=$(cd "$units" && systemd-analyze verify --man=no porvali-nuntio.service porvali-tessera@01.service \
             porvali-pontex@02.service porvali-portivo.service 2>&1) || fail "systemd-analyze verify: $verify"
  # Problems of the units themselves are reported by name even when the status is 0.
  if grep -E 'porvali-[a-z@0-9]+\.service:' <<<"$verify"; then fail "systemd-analyze verify: $verify"; fi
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
