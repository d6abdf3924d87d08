# The terminal is always given back: after SIGTERM, SIGHUP or SIGQUIT the
# cursor is visible and the terminal settings are those before the start.
# A resized terminal is repainted with the grid of the start size; one
# smaller than 25x80 shows the top-left part of a 25x80 grid.
. "$(dirname "$0")/terminal_lib.sh" "$@"

cat > "$dir/run.sh" <<EOS
ulimit -c 0
echo \$\$ > wrapper.pid
stty -g > before
'$bin'
code=\$?
stty -g > after
exit \$code
EOS
chmod +x "$dir/run.sh"

for sig in TERM HUP QUIT; do
  rm -f "$dir/.status" "$dir/before" "$dir/after" "$dir/wrapper.pid"
  start_pane "$dir" "$dir/run.sh"
  wait_for "menu ($sig)" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
  pid=$(ps -o pid= --ppid "$(cat "$dir/wrapper.pid")" | tr -d ' ')
  check [ -n "$pid" ]
  kill -s "$sig" "$pid"
  wait_for "end after SIG$sig" ended "$dir" || exit 1
  check [ "$(cat "$dir/.status")" -gt 128 ]
  check [ "$(cursor_visible)" = 1 ]
  check cmp -s "$dir/before" "$dir/after"
  check row_is 8 "1 > CONVERT CUSTOMER FILE"
  cleanup_tmux
done

# Standard output a pipe, standard input the terminal: the input settings
# come back after Escape too.
rm -f "$dir/.status" "$dir/before" "$dir/after"
sed -i "s|^'$bin'\$|'$bin' \| cat > piped.out|" "$dir/run.sh"
start_pane "$dir" "$dir/run.sh"
wait_for "menu through a pipe" eval 'grep -q "3 > CONVERT INVOICES FILE" "$dir/piped.out" 2>/dev/null' || exit 1
tmx send-keys -t k x Escape
wait_for "end through a pipe" ended "$dir" || exit 1
check cmp -s "$dir/before" "$dir/after"
check [ "$(head -c 27 "$dir/piped.out")" = "1 > CONVERT CUSTOMER FILE$(printf '\r')" ]
cleanup_tmux

# Resized while running: repainted as it was, with the start size's grid.
rm -f "$dir/.status"
printf 'P1,d,1,2,u\r\n' > "$dir/PRODUCTS.TXT"
start_pane "$dir" "$bin"
wait_for "menu" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
tmx resize-window -t k -x 100 -y 30
tmx send-keys -t k 2
wait_for "products message" row_is 20 "PRODUCTS FILE CONVERTED" || exit 1
check row_is 8 "1 > CONVERT CUSTOMER FILE"
check row_is 12 "3 > CONVERT INVOICES FILE"
check [ "$(screen_text | grep -c .)" = 4 ]
tmx send-keys -t k Escape
wait_for "end" ended "$dir" || exit 1
cleanup_tmux

# Ten rows show the menu's rows 8 and 10; row 12 is on the grid, out of view.
# Row 10 is the terminal's last: the end scrolls once to leave the cursor
# under it.
rm -f "$dir"/* "$dir/.status"
start_pane "$dir" "$bin" 10 80
wait_for "menu rows 8 and 10" row_is 10 "2 > CONVERT PRODUCTS FILE" || exit 1
check row_is 8 "1 > CONVERT CUSTOMER FILE"
check [ "$(screen_text | grep -c .)" = 2 ]
check [ ! -e "$dir/.status" ]
tmx send-keys -t k Escape
wait_for "end" ended "$dir" || exit 1
check [ "$(cat "$dir/.status")" = 0 ]
check row_is 7 "1 > CONVERT CUSTOMER FILE"
check row_is 9 "2 > CONVERT PRODUCTS FILE"
check [ "$(cursor_place)" = "9,0" ]
cleanup_tmux

# A stop that the kernel discards (the program leads a session of its own, so
# its process group is orphaned and no shell will continue it) leaves the
# terminal raw: Escape still ends the program, and the settings come back.
rm -f "$dir"/* "$dir/.status"
cat > "$dir/orphan.sh" <<EOS
stty -g > before
exec 3<&0
setsid '$bin' <&3 &
echo \$! > program.pid
wait \$!
code=\$?
stty -g > after
exit \$code
EOS
chmod +x "$dir/orphan.sh"
start_pane "$dir" "$dir/orphan.sh"
wait_for "menu (own session)" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
pid=$(cat "$dir/program.pid")
kill -s TSTP "$pid"
sleep 0.3
check [ "$(cursor_visible)" = 0 ]
tmx send-keys -t k Escape
wait_for "end after a discarded stop" ended "$dir" || exit 1
check [ "$(cat "$dir/.status")" = 0 ]
check cmp -s "$dir/before" "$dir/after"
exit $fail
