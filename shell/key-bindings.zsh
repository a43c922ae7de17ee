# tfind key bindings for zsh: Ctrl-T puts the path of a file you pick at the cursor, Alt-C
# changes to the directory of a file you pick.
#
#   source /usr/share/tfind/key-bindings.zsh       # in ~/.zshrc (or from a source tree: shell/)
#
# TFIND_COMMAND names the program (default tfind); TFIND_CTRL_T_OPTS and TFIND_ALT_C_OPTS hold
# options for each key, written as for the shell: quotes group, nothing is expanded.

[[ -o interactive ]] || return 0

# Runs tfind with the options in the parameter named $1; sets REPLY to the chosen path and fails
# when nothing was chosen or tfind failed. What tfind says on stderr goes to the caller's $msg, for
# zle -M to show under the line: written straight to the terminal it would land in the middle of
# the line being edited.
__tfind_pick() {
  emulate -L zsh
  local -a opts=()
  # (z) splits as the shell would, (Q) takes the quotes off: nothing in the options is run.
  [[ -n ${(P)1// } ]] && opts=("${(@Q)${(z)${(P)1}}}")
  local out errs rc
  errs=$(mktemp) || return
  # The "/" keeps trailing newlines of the path itself from the command substitution.
  out=$("${TFIND_COMMAND:-tfind}" "${opts[@]}" 2>$errs && print -n /)
  rc=$?
  msg=$(<$errs)
  rm -f -- $errs
  (( rc == 0 )) || return
  out=${out%/}
  out=${out%$'\n'}
  [[ -n $out ]] || return
  REPLY=$out
}

# The message comes after the redraw: reset-prompt would take it and a line of the screen away.
__tfind_redraw() {
  zle reset-prompt
  [[ -z $msg ]] || zle -M -- "$msg"
}

tfind-file-widget() {
  local REPLY msg
  # Quoted with the user's own options in force: extendedglob makes more characters special.
  __tfind_pick TFIND_CTRL_T_OPTS && LBUFFER+=${(q)REPLY}
  __tfind_redraw
}

# The directory change is a command line of its own (in the history, with a fresh prompt); the
# line being edited comes back after it.
tfind-cd-widget() {
  local REPLY msg dir
  if ! __tfind_pick TFIND_ALT_C_OPTS; then
    __tfind_redraw
    return 0
  fi
  if [[ $REPLY == */* ]]; then dir=${REPLY%/*}; else dir=.; fi
  [[ -n $dir ]] || dir=/
  # An absolute directory: cd would look a relative one up in cdpath.
  [[ $dir == /* ]] || dir=$PWD/$dir
  [[ $dir == */. ]] && dir=${dir%/.}
  zle push-input
  BUFFER="builtin cd -- ${(q)dir}"
  zle accept-line
}

zle -N tfind-file-widget
zle -N tfind-cd-widget
bindkey -M emacs '^T' tfind-file-widget
bindkey -M viins '^T' tfind-file-widget
bindkey -M emacs '\ec' tfind-cd-widget
bindkey -M viins '\ec' tfind-cd-widget
