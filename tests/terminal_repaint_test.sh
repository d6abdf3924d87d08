# A conversion that prints nothing while it runs (CUSTOMER here, its export
# fed slowly through a FIFO) repaints the screen between records after a
# resize, and after a stop and a continue, not only when it ends: what was
# written over the screen meanwhile (the shell's "Stopped" lines, say) is
# gone while the conversion still waits for records. Escape typed twice
# meanwhile ends the program afterwards.
. "$(dirname "$0")/terminal_lib.sh" "$@"

command -v mkfifo >/dev/null 2>&1 || { echo "mkfifo is not installed: skipping"; exit 77; }
cp "$src/examples/CUSTOMER.DBF" "$dir/"
mkfifo "$dir/CUSTOMER.TXT"
record() { printf 'C%05d,NAME,STREET,CITY,ST,12345,555\r\n' "$1" >&3; }
menu_shown() {
  row_is 8 "1 > CONVERT CUSTOMER FILE" && row_is 10 "2 > CONVERT PRODUCTS FILE" &&
    row_is 12 "3 > CONVERT INVOICES FILE"
}
repainted() { row_is 3 "" && menu_shown; }
count_of() { od -An -tu1 -j4 -N2 "$1" | awk '{ print $1 + 256 * $2 }'; }
# A shell with job control runs the program in the foreground, as at a
# prompt: a stop gives the shell the terminal back and it lists the stopped
# job; once the test touches `cont` it brings the program back with fg.
cat > "$dir/jobs.sh" <<EOS
#!/bin/bash
set -m
echo \$\$ > shell.pid
'$bin'
code=\$?
while [ \$code -eq 148 ]; do
  jobs
  until [ -e cont ]; do sleep 0.05; done
  rm -f cont
  fg
  code=\$?
done
exit \$code
EOS
chmod +x "$dir/jobs.sh"
start_pane "$dir" "$dir/jobs.sh"
wait_for "menu" menu_shown || exit 1
tmx send-keys -t k 1
exec 3>"$dir/CUSTOMER.TXT"  # waits until the program opens its export
record 1

# --- a resize while the conversion waits for its next record
write_to_pane '\033[3;1Hscribbled'
wait_for "scribbled" row_is 3 "scribbled" || exit 1
tmx resize-window -t k -x 100 -y 30
record 2
wait_for "the repaint after a resize, during the conversion" repainted || exit 1
check [ ! -e "$dir/.status" ]
check eval '! screen_text | grep -q "CUSTOMER FILE CONVERTED"'

# --- a stop and fg: the shell's lines written meanwhile go
pid=$(ps -o pid= --ppid "$(cat "$dir/shell.pid")" | tr -d ' ')
check [ -n "$pid" ]
kill -s TSTP "$pid"
wait_for "the shell's Stopped line" eval 'screen_text | grep -q Stopped' || exit 1
touch "$dir/cont"
wait_for "fg" eval '[ ! -e "$dir/cont" ]' || exit 1
record 3
wait_for "the repaint after fg, during the conversion" \
  eval 'menu_shown && [ "$(screen_text | grep -c .)" = 3 ]' || exit 1
check [ ! -e "$dir/.status" ]
check eval '! screen_text | grep -q "CUSTOMER FILE CONVERTED"'

# --- Escape pressed twice while the conversion runs: both presses wait and
# reach the keyboard together, and they are Escape once it has ended
tmx send-keys -t k Escape Escape
exec 3>&-
wait_for "customer message" row_is 18 "CUSTOMER FILE CONVERTED" || exit 1
check [ "$(count_of "$dir/CUSTOMER.DBF")" = 3 ]
wait_for "the end by Escape typed twice" ended "$dir" || exit 1
check [ "$(cat "$dir/.status")" = 0 ]
exit $fail
