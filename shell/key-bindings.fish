# tfind key bindings for fish: Ctrl-T puts the path of a file you pick at the cursor, Alt-C
# changes to the directory of a file you pick.
#
#   source /usr/share/tfind/key-bindings.fish      # in ~/.config/fish/config.fish (or shell/)
#
# TFIND_COMMAND names the program (default tfind); TFIND_CTRL_T_OPTS and TFIND_ALT_C_OPTS hold
# options for each key, written as for the shell: quotes group, nothing is expanded.

# Runs tfind with the options in the variable named $argv[1]; prints the chosen path, NUL-ended.
# Fails when nothing was chosen or tfind failed.
function __tfind_pick -a opts_var
    set -l cmd tfind
    set -q TFIND_COMMAND[1]; and set cmd $TFIND_COMMAND[1]
    set -l opts
    # read --tokenize splits as the shell would and runs nothing the options may contain.
    set -q $opts_var; and printf '%s\n' "$$opts_var" | read --tokenize --list opts
    # What tfind says on stderr is shown below the line (as fish's Alt-L shows a listing): written
    # straight to the terminal it would land in the middle of the line being edited.
    set -l errs (command mktemp); or return
    set -l path
    if command -q -- $cmd
        # NUL-terminated: a path may hold any character but NUL.
        set path (command $cmd --print0 $opts 2>$errs | string split0)
    else
        echo "tfind key bindings: no command $cmd (TFIND_COMMAND)" >$errs
    end
    set -l rc $pipestatus[1]
    if test -s $errs
        begin
            printf '\n'
            command cat -- $errs
            string repeat -N \n --count=(math (count (fish_prompt)) - 1)
        end >&2
    end
    command rm -f -- $errs
    test "$rc" = 0 -a -n "$path[1]"; or return 1
    printf '%s\0' $path[1]
end

function __tfind_file_widget
    set -l path (__tfind_pick TFIND_CTRL_T_OPTS | string split0)
    and commandline --insert -- (string escape -- $path)
    commandline --function repaint
end

# fish's cd keeps the directory history: Alt-Left (prevd) goes back.
function __tfind_cd_widget
    if set -l path (__tfind_pick TFIND_ALT_C_OPTS | string split0)
        set -l dir (path dirname -- $path)
        # An absolute directory: cd would look a relative one up in CDPATH.
        string match -q '/*' -- $dir; or set dir $PWD/$dir
        cd -- $dir
    end
    commandline --function repaint
end

bind \ct __tfind_file_widget
bind \ec __tfind_cd_widget
if bind -M insert >/dev/null 2>&1
    bind -M insert \ct __tfind_file_widget
    bind -M insert \ec __tfind_cd_widget
end
