# tfind key bindings for fish: Ctrl-T puts the path of a file you pick at the cursor, Alt-C
# changes to the directory of a file you pick; with the default and the vi key bindings (insert
# and normal mode).
#
#   source /usr/share/tfind/key-bindings.fish      # in ~/.config/fish/config.fish (or shell/)
#
# TFIND_COMMAND names the program (default tfind); TFIND_CTRL_T_OPTS and TFIND_ALT_C_OPTS hold
# options for each key: a list, one option or value an element (set -gx TFIND_CTRL_T_OPTS -t 'a b'),
# or one string written as for the shell (quotes group, nothing is expanded).

# Runs tfind with the options in the variable named $argv[1]; prints the chosen path, NUL-ended.
# Fails when nothing was chosen, tfind failed or the options cannot work here. What tfind says on
# stderr, or what is wrong with the options, is shown below the line (as fish's Alt-L shows a
# listing): written straight to the terminal it would land in the middle of the line being edited.
function __tfind_pick -a opts_var
    set -l cmd tfind
    set -q TFIND_COMMAND[1]; and set cmd $TFIND_COMMAND[1]
    set -l errs (command mktemp); or return
    set -l opts
    if test (count $$opts_var) -gt 1
        # A list holds its words already: splitting them again would cut -t 'a b' in two.
        set opts $$opts_var
    else if set -q $opts_var[1]
        # read --tokenize splits as the shell would and runs nothing the options may contain; it
        # takes a quote left open as closed at the end, so that is looked for first (fish's
        # quotes: '...' with \' and \\ inside, "..." with \", \\ and \$ inside, \ outside).
        if string match -qrv -- '^(?s)(?:[^\'"\\\\]|\\\\.|\'(?:[^\'\\\\]|\\\\.)*\'|"(?:[^"\\\\]|\\\\.)*")*$' "$$opts_var"
            echo "tfind key bindings: $opts_var: a quote is not closed" >$errs
        else
            printf '%s\n' "$$opts_var" | read --tokenize --list opts
        end
    end
    set -l path
    set -l rc 1
    if test -s $errs
    else if command -q -- $cmd
        # NUL-ended, whatever the options say (a -0 among them changes nothing): a path may hold
        # any character but NUL. The "/" after it shows that the path was NUL-ended: without the
        # NUL tfind printed something else (--help, --version). The "/" comes from a program too:
        # fish may put a builtin's output into the pipe ahead of a program's before it. --left-out:
        # what tfind says of the directories it left out is shown with the rest.
        set path (begin
            command $cmd --print0 --left-out $opts 2>$errs; and command printf /
        end | string split0)
        set rc $pipestatus[1]
        if test $rc = 0 -a "$path[-1]" != /
            echo "tfind key bindings: $opts_var: --help and --version pick no file" >>$errs
            set rc 1
        end
    else
        echo "tfind key bindings: no command $cmd (TFIND_COMMAND)" >$errs
    end
    if test -s $errs
        begin
            printf '\n'
            command cat -- $errs
            string repeat -N \n --count=(math (count (fish_prompt)) - 1)
        end >&2
    end
    command rm -f -- $errs
    test "$rc" = 0 -a (count $path) = 2 -a -n "$path[1]"; or return 1
    printf '%s\0' $path[1]
end

# In vi normal mode the cursor stands on a character: the path goes after it, as vi's a and p put
# text, and the cursor rests on the path's last character, as after p (vim Esc Ctrl-T gives
# vim PATH, not vimPATH).
function __tfind_file_widget -a mode
    if set -l path (__tfind_pick TFIND_CTRL_T_OPTS | string split0)
        set -l quoted (string escape -- $path)
        # The default mode is vi's normal mode unless the bindings are fish's default ones.
        set -l normal
        test "$mode" = default -a "$fish_key_bindings" != fish_default_key_bindings; and set normal 1
        set -l cursor (commandline --cursor)
        if test -n "$normal" -a $cursor -lt (string length -- (commandline))
            commandline --cursor (math $cursor + 1)
        end
        commandline --insert -- $quoted
        test -n "$normal"; and commandline --cursor (math (commandline --cursor) - 1)
    end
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

# Bound in vi's insert mode too, whichever bindings are in force now: fish_vi_key_bindings, run
# later, keeps the user's bindings.
bind \ct '__tfind_file_widget default'
bind \ec __tfind_cd_widget
bind -M insert \ct '__tfind_file_widget insert'
bind -M insert \ec __tfind_cd_widget
