# The fatal report and the end prompt are part of the screen: a resize, or a
# stop and a continue, while the prompt waits paints them again, with the
# cursor shown after the prompt, and without a copy of the screen in the
# terminal's scrollback. The end, by a key or by a signal, leaves the cursor
# under the prompt.
. "$(dirname "$0")/terminal_lib.sh" "$@"

report="File not found in line 210 of module KESTRAND at address 0002:0010"
prompt="Hit any key to return to system"

# No exports: key 1 ends in the report of step 210.
work=$dir/work
mkdir "$work"
cat > "$dir/run.sh" <<EOS
echo \$\$ > pid
exec '$bin'
EOS
chmod +x "$dir/run.sh"
start_pane "$work" "$dir/run.sh"
wait_for "menu" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
tmx send-keys -t k 1
wait_for "end prompt" row_is 16 "$prompt" || exit 1
check row_is 14 "$report"
check [ "$(cursor_visible)" = 1 ]
check [ "$(cursor_place)" = "15,31" ]
pid=$(cat "$work/pid")

# Another writer blanks the report's row and writes on row 3; only a repaint
# from the screen model brings the report back and blanks row 3 again.
scribble() { write_to_pane '\033[14;1H\033[2K\033[3;1Hscribbled'; }
scribbled() { row_is 14 "" && row_is 3 "scribbled"; }
repainted() { row_is 14 "$report" && row_is 16 "$prompt" && row_is 3 "" && row_is 8 "1 > CONVERT CUSTOMER FILE"; }

# --- a resize while the prompt waits
history=$(history_size)
scribble
wait_for "scribbled" scribbled || exit 1
tmx resize-window -t k -x 100 -y 30
wait_for "repaint after the resize" repainted || exit 1
check [ "$(history_size)" = "$history" ]
check [ "$(cursor_visible)" = 1 ]
check [ "$(cursor_place)" = "15,31" ]

# --- a stop and a continue while the prompt waits; meanwhile the cursor
# was hidden by someone else
kill -STOP "$pid"
stopped() { [ "$(ps -o stat= -p "$pid" | cut -c1)" = T ]; }
wait_for "stopped" stopped || exit 1
scribble
write_to_pane '\033[?25l'
wait_for "scribbled while stopped" scribbled || exit 1
kill -CONT "$pid"
wait_for "repaint after the continue" repainted || exit 1
check [ "$(cursor_visible)" = 1 ]
check [ "$(cursor_place)" = "15,31" ]

# --- one key ends with 1; the line on standard error comes under the
# prompt once the terminal is given back, and the cursor in column 1 under it
wait_for "end" key_until_ended "$work" || exit 1
check [ "$(cat "$work/.status")" = 1 ]
check row_is 14 "$report"
check row_is 16 "$prompt"
check eval 'screen_row 17 | grep -q "^kestrand: CUSTOMER: CUSTOMER.TXT: cannot open: No such file or directory"'
check [ "$(cursor_place)" = "18,0" ]
check [ "$(cursor_visible)" = 1 ]

# --- SIGTERM while the prompt waits: what the shell writes next (its note
# of the signal) comes under the prompt, not after it on the same row
rm -f "$work/.status" "$work/pid"
start_pane "$work" "$dir/run.sh"
wait_for "menu" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
tmx send-keys -t k 1
wait_for "end prompt" row_is 16 "$prompt" || exit 1
kill -TERM "$(cat "$work/pid")"
wait_for "end after SIGTERM" ended "$work" || exit 1
check [ "$(cat "$work/.status")" -gt 128 ]
check row_is 14 "$report"
check row_is 16 "$prompt"
check [ "$(cursor_visible)" = 1 ]
exit $fail
