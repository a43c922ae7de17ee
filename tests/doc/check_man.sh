#!/usr/bin/env bash
# check_man.sh PAGE TFIND SOURCE CONTACT: man renders PAGE with no warning and no markup left in
# the text; every option that `TFIND --help` lists stands in the page, and every environment
# variable the programs and the shell scripts of SOURCE read stands under ENVIRONMENT; the page
# names the project's address CONTACT.
set -euo pipefail
page=$1 tfind=$2 source=$3 contact=$4
status=0
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
if [[ -n $warnings ]]; then
  echo "man warns about $page:"; printf '%s\n' "$warnings"; status=1
fi
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)

# scdoc leaves _word_ as it is where it cannot take it as markup (after a "+", say).
if leftover=$(grep -nE '(^|[^A-Za-z0-9_])_[A-Za-z0-9]+_([^A-Za-z0-9_]|$)' <<<"$text"); then
  echo "markup left in the rendered page:"; printf '%s\n' "$leftover"; status=1
fi

mapfile -t options < <("$tfind" --help | grep -oE '(^|[ ,])--?[a-zA-Z0-9][a-zA-Z0-9-]*' |
                       sed 's/^[ ,]*//' | sort -u)
((${#options[@]} > 5)) || { echo "no options read from $tfind --help"; exit 1; }
for option in "${options[@]}"; do
  grep -qE -- "(^|[^a-zA-Z0-9-])${option}([^a-zA-Z0-9-]|\$)" <<<"$text" ||
    { echo "the manual page does not name $option"; status=1; }
done

# What the programs read (their sources, not the tests'), what the shell scripts read of their
# own, and the variables a locale is taken from when a program takes the user's.
programs=("$source"/{host,app,platform,console,widgets,messages,sndplay})
mapfile -t variables < <(
  { grep -rhoE '(secure_)?getenv\("[A-Za-z_][A-Za-z0-9_]*"\)' "${programs[@]}" |
      sed -E 's/.*\("([^"]*)"\)/\1/'
    grep -rhoE --exclude=CMakeLists.txt '\bTFIND_[A-Z0-9_]+' "$source/shell"
    if grep -rqE 'setlocale\(LC_[A-Z]+, ""\)' "${programs[@]}"; then
      grep -rhoE 'setlocale\(LC_[A-Z]+, ""\)' "${programs[@]}" | grep -oE 'LC_[A-Z]+'
      printf '%s\n' LC_ALL LANG
    fi
  } | sort -u)
((${#variables[@]} > 5)) || { echo "no environment variables read from $source"; exit 1; }
environment=$(sed -n '/^ENVIRONMENT$/,/^[A-Z][A-Z ]*$/p' <<<"$text" | sed '1d;$d')
[[ -n $environment ]] || { echo "the manual page has no ENVIRONMENT section"; status=1; }
for variable in "${variables[@]}"; do
  grep -qE -- "(^|[^A-Za-z0-9_])${variable}([^A-Za-z0-9_]|\$)" <<<"$environment" ||
    { echo "the manual page's ENVIRONMENT does not name $variable"; status=1; }
done

address=$(grep -oE '<[^>]+>' <<<"$contact")
grep -qF -- "$address" <<<"$text" || { echo "the manual page does not give the address $address"; status=1; }
exit $status
