# tfind key bindings for bash 5: Ctrl-T puts the path of a file you pick at the cursor, Alt-C
# changes to the directory of a file you pick; in emacs mode and in vi's insert and command modes.
#
#   source /usr/share/tfind/key-bindings.bash      # in ~/.bashrc (or from a source tree: shell/)
#
# TFIND_COMMAND names the program (default tfind); TFIND_CTRL_T_OPTS and TFIND_ALT_C_OPTS hold
# options for each key, written as for the shell: quotes group, nothing is expanded.

[[ $- == *i* ]] || return 0

# Runs tfind with the options in the variable named $2; puts the chosen path in the variable named
# $1. Fails, and leaves it alone, when nothing was chosen or tfind failed (it says why), or when
# the options cannot work here (said in one line).
__tfind_pick() {
  local -a opts=()
  if [[ -n ${!2-} ]]; then
    # xargs splits with the shell's quotes and runs nothing the options may contain.
    mapfile -t -d '' opts < <(LC_ALL=C xargs -r printf '%s\0' <<<"${!2}" 2>/dev/null)
    if ! wait $!; then
      # xargs' own words would name its options, not the variable.
      local why
      why=$(LC_ALL=C xargs -r printf '' <<<"${!2}" 2>&1 >/dev/null)
      case $why in
        *quote*) why='a quote is not closed' ;;
        *) why='cannot be split into words' ;;
      esac
      printf 'tfind key bindings: %s: %s\n' "$2" "$why" >&2
      return 1
    fi
  fi
  # NUL-ended, whatever the options say (a -0 among them changes nothing): a path may hold any
  # character but NUL. Without the NUL tfind printed something else (--help, --version).
  local out= ended
  IFS= read -r -d '' out < <("${TFIND_COMMAND:-tfind}" --print0 "${opts[@]}")
  ended=$?
  wait $! || return
  if ((ended != 0)); then
    printf 'tfind key bindings: %s: --help and --version pick no file\n' "$2" >&2
    return 1
  fi
  [[ -n $out ]] || return
  printf -v "$1" %s "$out"
}

# $1: the keymap the key was pressed in. In vi command mode the cursor stands on a character: the
# path goes after it, as vi's a and p put text, and the cursor rests on the path's last character,
# as after p (vim Esc Ctrl-T gives vim PATH, not vimPATH).
__tfind_file_widget() {
  local path point=$READLINE_POINT
  __tfind_pick path TFIND_CTRL_T_OPTS || return 0
  printf -v path %q "$path"
  [[ ${1-} == vi-command ]] && ((point < ${#READLINE_LINE})) && point=$((point + 1))
  READLINE_LINE=${READLINE_LINE:0:point}$path${READLINE_LINE:point}
  READLINE_POINT=$((point + ${#path}))
  [[ ${1-} == vi-command ]] && READLINE_POINT=$((READLINE_POINT - 1))
  return 0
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

# vi command mode too: there Ctrl-T would transpose characters and Alt-C (Esc c) begin a change.
for __tfind_map in emacs-standard vi-insert vi-command; do
  bind -m "$__tfind_map" -x "\"\\C-t\": __tfind_file_widget $__tfind_map"
  bind -m "$__tfind_map" -x '"\C-x\C-t\C-c": __tfind_cd_widget'
  bind -m "$__tfind_map" -x '"\C-x\C-t\C-b": __tfind_restore_line'
  bind -m "$__tfind_map" '"\C-x\C-t\C-a": redraw-current-line'
  bind -m "$__tfind_map" '"\ec": "\C-x\C-t\C-c\C-x\C-t\C-a\C-x\C-t\C-b"'
done
unset __tfind_map
