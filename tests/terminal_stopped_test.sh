# A program stopped at an interactive shell and then ended by the shell's
# `kill %1` (SIGTERM, then SIGCONT) ends by that signal: giving the terminal
# back from the background must not stop it again on SIGTTOU.
. "$(dirname "$0")/terminal_lib.sh" "$@"

start_from_shell "$dir" || exit 1
kill -s TSTP "$pid"
wait_for "the shell's Stopped line" eval 'screen_text | grep -q Stopped' || exit 1
tmx send-keys -t k 'kill %1' Enter
# Ended (gone, or a zombie the shell has not reaped), not stopped again.
state() { awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null || echo gone; }
ended_by_signal() { case "$(state)" in Z|gone) true ;; *) false ;; esac; }
wait_for "the end by SIGTERM" ended_by_signal || { echo "state: $(state)"; fail=1; }
tmx send-keys -t k 'jobs -l' Enter
check eval '! screen_text | grep -q "Stopped (tty output)"'
kill -s KILL "$pid" 2>/dev/null
exit $fail
