# tfind in real terminal emulators (xterm, rxvt-unicode) on a virtual X display, driven by
# xdotool: Alt-S during a search, the keypad with NumLock off and on, Esc, and the terminal's
# modes after the end. rxvt-unicode runs without Debian's scrollback search, which takes Alt-S
# for itself (the README's terminal notes). Debian's Python: it has pyte.
add_test(NAME terminals.xterm_urxvt
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/realterm.py xterm urxvt-noext
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(terminals.xterm_urxvt PROPERTIES LABELS "e2e;terminals" TIMEOUT 600
  ENVIRONMENT "TFIND_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
