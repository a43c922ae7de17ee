# bash completion for tfind: its options, the three screen heights of --rows, and file names for
# the wildcard.
#
#   source /usr/share/tfind/completion.bash        # in ~/.bashrc (or from a source tree: shell/)
#
# With the bash-completion package it loads by itself from
# share/bash-completion/completions/tfind.

_tfind() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  # COMP_WORDBREAKS holds "=": --rows=25 comes as the three words --rows, = and 25.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  # tfind parses its options as GNU tools do: a cluster of flags may end in -w or -t (-0w), and a
  # long option may be a prefix (--ro for --rows; --r, --w and --t name one option each).
  if [[ $prev =~ ^--r[a-z]*$ ]]; then
    mapfile -t COMPREPLY < <(compgen -W '25 43 50' -- "$cur")
    return
  elif [[ $prev =~ ^(-[0qh]*w|--w[a-z]*)$ ]]; then
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  elif [[ $prev =~ ^(-[0qh]*t|--t[a-z]*)$ ]]; then
    return
  fi
  case $cur in
    -*)
      mapfile -t COMPREPLY < <(compgen -W '-w --wildcard -t --text --sound --mouse-to-button
        --rows --mono --no-mouse --no-border --dos -0 --print0 -q --quiet -h --help --version' -- "$cur")
      return ;;
  esac
  # The first word that is no option is the wildcard; the second, the search text, is free text.
  local i words=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} =~ ^(-[0qh]*[wt]|--[wtr][a-z]*)$ ]]; then
      ((i++))
      [[ ${COMP_WORDS[i]-} == = ]] && ((i++))
      continue
    fi
    case ${COMP_WORDS[i]} in
      --) ((words += COMP_CWORD - i - 1)); break ;;
      -?*) ;;
      *) ((words++)) ;;
    esac
  done
  if ((words == 0)); then
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _tfind tfind
