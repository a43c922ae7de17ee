# tfind key bindings for bash 5: Ctrl-T puts the path of a file you pick at the cursor, Alt-C
# changes to the directory of a file you pick.
#
#   source /usr/share/tfind/key-bindings.bash      # in ~/.bashrc (or from a source tree: shell/)
#
# TFIND_COMMAND names the program (default tfind); TFIND_CTRL_T_OPTS and TFIND_ALT_C_OPTS hold
# options for each key, written as for the shell: quotes group, nothing is expanded.

[[ $- == *i* ]] || return 0

# Runs tfind with the options in the variable named $2; puts the chosen path in the variable named
# $1. Fails, and leaves it alone, when nothing was chosen or tfind failed.
__tfind_pick() {
  local -a opts=()
  if [[ -n ${!2-} ]]; then
    # xargs splits with the shell's quotes and runs nothing the options may contain.
    mapfile -t -d '' opts < <(xargs -r printf '%s\0' <<<"${!2}")
    wait $! || return
  fi
  local out
  # The "/" keeps trailing newlines of the path itself from the command substitution.
  out=$("${TFIND_COMMAND:-tfind}" "${opts[@]}" && printf /) || return
  out=${out%/}
  out=${out%$'\n'}
  [[ -n $out ]] || return
  printf -v "$1" %s "$out"
}

__tfind_file_widget() {
  local path
  __tfind_pick path TFIND_CTRL_T_OPTS || return 0
  printf -v path %q "$path"
  READLINE_LINE=${READLINE_LINE:0:READLINE_POINT}$path${READLINE_LINE:READLINE_POINT}
  READLINE_POINT=$((READLINE_POINT + ${#path}))
}

# Alt-C runs "builtin cd -- DIR" as a command line of its own, so that it lands in the history and
# the prompt is drawn anew; the line being edited comes back afterwards. Readline cannot choose
# between keys, so the widget binds the key that follows it to accept-line only when a file was
# picked.
__tfind_cd_widget() {
  local path dir
  if __tfind_pick path TFIND_ALT_C_OPTS; then
    case $path in
      */*) dir=${path%/*} ;;
      *) dir=. ;;
    esac
    [[ -n $dir ]] || dir=/
    # An absolute directory: cd would look a relative one up in CDPATH.
    [[ $dir == /* ]] || dir=$PWD/$dir
    [[ $dir == */. ]] && dir=${dir%/.}
    __tfind_saved_line=$READLINE_LINE __tfind_saved_point=$READLINE_POINT
    printf -v READLINE_LINE 'builtin cd -- %q' "$dir"
    READLINE_POINT=${#READLINE_LINE}
    bind '"\C-x\C-t\C-a": accept-line'
  else
    bind '"\C-x\C-t\C-a": redraw-current-line'
  fi
}

__tfind_restore_line() {
  if [[ -n ${__tfind_saved_point-} ]]; then
    READLINE_LINE=$__tfind_saved_line READLINE_POINT=$__tfind_saved_point
    unset __tfind_saved_line __tfind_saved_point
  fi
}

for __tfind_map in emacs-standard vi-insert; do
  bind -m "$__tfind_map" -x '"\C-t": __tfind_file_widget'
  bind -m "$__tfind_map" -x '"\C-x\C-t\C-c": __tfind_cd_widget'
  bind -m "$__tfind_map" -x '"\C-x\C-t\C-b": __tfind_restore_line'
  bind -m "$__tfind_map" '"\C-x\C-t\C-a": redraw-current-line'
  bind -m "$__tfind_map" '"\ec": "\C-x\C-t\C-c\C-x\C-t\C-a\C-x\C-t\C-b"'
done
unset __tfind_map
