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
  # tfind parses its options as GNU tools do: a cluster of flags may end in -w, -t or -E (-0w),
  # and a long option may be a prefix (--ro for --rows; --r, --w, --t and --e name one option
  # each). -E takes a glob of names: the names there are offered.
  if [[ $prev =~ ^--r[a-z]*$ ]]; then
    mapfile -t COMPREPLY < <(compgen -W '25 43 50' -- "$cur")
    return
  elif [[ $prev =~ ^(-[0qhs]*[wE]|--w[a-z]*|--e[a-z]*)$ ]]; then
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  elif [[ $prev =~ ^(-[0qhs]*t|--t[a-z]*)$ ]]; then
    return
  fi
  # The words before the cursor: whether "--" has ended the options, and which of the two words
  # (the wildcard first, then the text) an option or a word has given already.
  local i word ended=0 wildcard=0 words=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((ended)); then
      ((words += 1))
      continue
    fi
    if [[ $word =~ ^(-[0qhs]*[wtE]|--[wtre][a-z]*)$ ]]; then
      [[ $word =~ ^(-[0qhs]*w|--w[a-z]*)$ ]] && wildcard=1
      ((i += 1))
      [[ ${COMP_WORDS[i]-} == = ]] && ((i += 1))
      continue
    fi
    case $word in
      --) ended=1 ;;
      -[0qhs]*w?*) wildcard=1 ;;
      -?*) ;;
      *) ((words += 1)) ;;
    esac
  done
  if ((!ended)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-w --wildcard -t --text --sound --mouse-to-button
      --rows --mono --no-mouse --no-border --dos -0 --print0 -q --quiet --left-out -s --search -E --exclude
      --no-hidden --fresh -h --help --version' -- "$cur")
    return
  fi
  # The first word is the wildcard (unless -w gave it: the word is then no second wildcard); the
  # second, the search text, is free text.
  if ((words == 0 && !wildcard)); then
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _tfind tfind
