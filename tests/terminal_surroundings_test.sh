# The program on a pseudo-terminal the test owns (tests/pty_check.py), in
# surroundings it cannot choose: a terminal whose output another program
# suspended on a non-blocking description (no frame is lost), a read that
# another program on the terminal left empty (no end), keys from a silent
# pipe with the screen on the terminal (a resize and a continue repaint), a
# paste of 6 MB under a 100 MB address-space limit (bounded type-ahead, the
# program under 10 MB), a second ending signal while the first gives the
# terminal back (the first one's status, the held line once), standard
# error a full non-blocking pipe (the line waits, it is not dropped), and
# keys typed during a conversion (Alt with a key and a function key sent as
# one stay one key; Escape typed seconds before a key is Escape, which ends
# the program afterwards).
set -u
bin=$1
src=$2
[ -x /usr/bin/python3 ] || { echo "python3 is not installed: skipping"; exit 77; }
exec /usr/bin/python3 "$src/tests/pty_check.py" "$bin" "$src" suspended empty_read piped paste second_signal \
  full_error_pipe escape
