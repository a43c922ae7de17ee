# tfind key bindings for zsh: Ctrl-T puts the path of a file you pick at the cursor, Alt-C
# changes to the directory of a file you pick; in the emacs, viins and vicmd keymaps.
#
#   source /usr/share/tfind/key-bindings.zsh       # in ~/.zshrc (or from a source tree: shell/)
#
# TFIND_COMMAND names the program (default tfind); TFIND_CTRL_T_OPTS and TFIND_ALT_C_OPTS hold
# options for each key, written as for the shell: quotes group, nothing is expanded.

[[ -o interactive ]] || return 0

# Runs tfind with the options in the parameter named $1; sets REPLY to the chosen path and fails
# when nothing was chosen, tfind failed or the options cannot work here. What tfind says on stderr,
# or what is wrong with the options, goes to the caller's $msg, for zle -M to show under the line:
# written straight to the terminal it would land in the middle of the line being edited.
__tfind_pick() {
  emulate -L zsh
  local -a opts=()
  local word
  if [[ -n ${(P)1// } ]]; then
    # (z) splits as the shell would, (Q) takes the quotes off: nothing in the options is run.
    opts=("${(@z)${(P)1}}")
    for word in $opts; do
      # (Q) leaves a word whole when one of its quotes is not closed.
      if [[ $word == *[\'\"]* && ${(Q)word} == $word ]]; then
        msg="tfind key bindings: $1: a quote is not closed"
        return 1
      fi
    done
    opts=("${(@Q)opts}")
  fi
  local out errs rc
  errs=$(mktemp) || return
  # NUL-ended, whatever the options say (a -0 among them changes nothing): a path may hold any
  # character but NUL. The "/" keeps the end of the output from the command substitution.
  # --left-out: what tfind says of the directories it left out is shown with the rest.
  out=$("${TFIND_COMMAND:-tfind}" --print0 --left-out "${opts[@]}" 2>$errs && print -n /)
  rc=$?
  msg=$(<$errs)
  rm -f -- $errs
  (( rc == 0 )) || return
  out=${out%/}
  if [[ $out != *$'\0' ]]; then
    msg="tfind key bindings: $1: --help and --version pick no file"
    return 1
  fi
  out=${out%$'\0'}
  [[ -n $out ]] || return
  REPLY=$out
}

# The message comes after the redraw: reset-prompt would take it and a line of the screen away.
__tfind_redraw() {
  zle reset-prompt
  [[ -z $msg ]] || zle -M -- "$msg"
}

# In vi command mode the cursor stands on a character: the path goes after it, as vi's a and p put
# text, and the cursor rests on the path's last character, as after p (vim Esc Ctrl-T gives
# vim PATH, not vimPATH).
tfind-file-widget() {
  local REPLY msg
  if __tfind_pick TFIND_CTRL_T_OPTS; then
    if [[ $KEYMAP == vicmd && -n $RBUFFER ]]; then
      LBUFFER+=${RBUFFER[1]}
      RBUFFER=${RBUFFER[2,-1]}
    fi
    # Quoted with the user's own options in force: extendedglob makes more characters special.
    LBUFFER+=${(q)REPLY}
    [[ $KEYMAP == vicmd ]] && (( CURSOR-- ))
  fi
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
# vicmd too: there Ctrl-T would do nothing and Alt-C (Esc c) begin a change.
for __tfind_map in emacs viins vicmd; do
  bindkey -M $__tfind_map '^T' tfind-file-widget
  bindkey -M $__tfind_map '\ec' tfind-cd-widget
done
unset __tfind_map
