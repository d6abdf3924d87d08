# The program on a pseudo-terminal the test owns (tests/pty_check.py): a
# terminal that reports 65535x65535, 40000x60000 or 10000x10000 gets the
# menu and a program under 10 MB; every signal whose default action ends the
# process gives the terminal its settings back, shows the cursor and ends the
# program by that signal; a signal ignored at the start stays ignored; a
# terminal addressed as the VT52 is gets no ECMA-48 sequence; control strings
# longer than any fixed buffer are written whole; a terminfo entry that is a
# FIFO is skipped; the lines held for standard error come after a signal.
set -u
bin=$1
src=$2
[ -x /usr/bin/python3 ] || { echo "python3 is not installed: skipping"; exit 77; }
exec /usr/bin/python3 "$src/tests/pty_check.py" "$bin" "$src" sizes signals ignored controls held
