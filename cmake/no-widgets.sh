#!/usr/bin/env bash
# Fails when a program in the given folders links Qt Widgets (or Qt PrintSupport,
# which brings it), as ldd sees it. Run by the build without windows.
set -euo pipefail
checked=0 bad=0
for dir in "$@"; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' f; do
    head -c 4 "$f" | grep -q $'\x7fELF' || continue
    checked=$((checked + 1))
    if libs=$(ldd "$f" 2>/dev/null | grep -E 'libQt6(Widgets|PrintSupport)\.so'); then
      echo "$f links: $(echo "$libs" | awk '{print $1}' | tr '\n' ' ')"
      bad=$((bad + 1))
    fi
  done < <(find "$dir" -maxdepth 1 -type f -perm -u+x -print0)
done
if [ "$checked" -eq 0 ]; then
  echo "no programs found in $*" >&2
  exit 1
fi
echo "$checked programs checked, $bad link Qt Widgets"
[ "$bad" -eq 0 ]
