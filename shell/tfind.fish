# fish completion for tfind: its options, the three screen heights of --rows, and file names for
# the wildcard (fish offers file names for arguments by itself).
#
# Installed in share/fish/vendor_completions.d it loads by itself. From a source tree or
# share/tfind/:  source /usr/share/tfind/tfind.fish   (in ~/.config/fish/config.fish)

complete -c tfind -s w -l wildcard -r -F -d 'initial wildcard'
complete -c tfind -s t -l text -x -d 'initial search text: list only files that contain it'
complete -c tfind -l sound -d 'play the cues of the message boxes'
complete -c tfind -l mouse-to-button -d 'message boxes move the pointer to their buttons'
complete -c tfind -l rows -x -a '25 43 50' -d 'screen height'
complete -c tfind -l mono -d monochrome
complete -c tfind -l no-mouse -d 'no mouse driver'
complete -c tfind -l no-border -d "the terminal's own background around the screen"
complete -c tfind -l dos -d 'print the path as the finder handed it back (a DOS path)'
complete -c tfind -s 0 -l print0 -d 'end the printed path with NUL instead of newline'
complete -c tfind -s q -l quiet -d 'say nothing about directories too deep to search'
complete -c tfind -l left-out -d 'say it also when standard error is no terminal'
complete -c tfind -s s -l search -d 'search at once'
complete -c tfind -s E -l exclude -r -F -d 'leave out files and directories whose name matches the glob'
complete -c tfind -l no-hidden -d 'leave out dot names'
complete -c tfind -l fresh -d 'start from the default fields and do not remember them'
complete -c tfind -s h -l help -d 'show the help'
complete -c tfind -l version -d 'show the version'
