# Every stop signal that can be caught stops the program as SIGTSTP does:
# `kill -TTIN` and `kill -TTOU` stop it with the cursor shown again (and the
# terminal's settings given back), and when an interactive shell brings it
# back with fg the screen is redrawn and the cursor hidden again. Escape
# still ends it.
. "$(dirname "$0")/terminal_lib.sh" "$@"

menu_alone() {
  row_is 8 "1 > CONVERT CUSTOMER FILE" && row_is 10 "2 > CONVERT PRODUCTS FILE" &&
    row_is 12 "3 > CONVERT INVOICES FILE" && [ "$(screen_text | grep -c .)" = 3 ]
}
for sig in TTIN TTOU; do
  rm -f "$dir/fg.status"
  start_from_shell "$dir" || { echo "FAIL: no program to stop (SIG$sig)"; exit 1; }
  check [ "$(cursor_visible)" = 0 ]
  kill -s "$sig" "$pid"
  wait_for "the shell's Stopped line after SIG$sig" eval 'screen_text | grep -q Stopped' || exit 1
  check [ "$(cursor_visible)" = 1 ]
  tmx send-keys -t k "fg; echo \$? > fg.status" Enter
  wait_for "the repaint after fg (SIG$sig)" menu_alone || exit 1
  check [ "$(cursor_visible)" = 0 ]
  tmx send-keys -t k Escape
  wait_for "end (SIG$sig)" eval '[ -s "$dir/fg.status" ]' || exit 1
  check [ "$(cat "$dir/fg.status")" = 0 ]
  cleanup_tmux
done
exit $fail
