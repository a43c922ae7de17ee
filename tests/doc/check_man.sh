#!/usr/bin/env bash
# check_man.sh PAGE TFIND: man renders PAGE with no warning, and every option that
# `TFIND --help` lists stands in the page.
set -euo pipefail
page=$1 tfind=$2
status=0
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
if [[ -n $warnings ]]; then
  echo "man warns about $page:"; printf '%s\n' "$warnings"; status=1
fi
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
mapfile -t options < <("$tfind" --help | grep -oE '(^|[ ,])--?[a-zA-Z0-9][a-zA-Z0-9-]*' |
                       sed 's/^[ ,]*//' | sort -u)
((${#options[@]} > 5)) || { echo "no options read from $tfind --help"; exit 1; }
for option in "${options[@]}"; do
  grep -qE -- "(^|[^a-zA-Z0-9-])${option}([^a-zA-Z0-9-]|\$)" <<<"$text" ||
    { echo "the manual page does not name $option"; status=1; }
done
exit $status
