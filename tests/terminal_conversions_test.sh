# Conversions on a real terminal: completion messages stay at rows 18, 20 and
# 22 under the menu; 81 invoices put 80 marks on row 23 and the 81st on row
# 24; a fatal error writes its report at the cursor and waits for a key.
# Every end leaves the cursor in column 1 under the lowest row with text.
. "$(dirname "$0")/terminal_lib.sh" "$@"

# --- the three example conversions
cp "$src"/examples/* "$dir"/
start_pane "$dir" "$bin"
wait_for "menu" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
tmx send-keys -t k 1
wait_for "customer message" row_is 18 "CUSTOMER FILE CONVERTED" || exit 1
tmx send-keys -t k 2
wait_for "products message" row_is 20 "PRODUCTS FILE CONVERTED" || exit 1
tmx send-keys -t k 3
wait_for "invoices message" row_is 22 "INVOICES FILE CONVERTED" || exit 1
check row_is 18 "CUSTOMER FILE CONVERTED"
check row_is 20 "PRODUCTS FILE CONVERTED"
check row_is 8 "1 > CONVERT CUSTOMER FILE"
check row_is 10 "2 > CONVERT PRODUCTS FILE"
check row_is 12 "3 > CONVERT INVOICES FILE"
records=$(tr -cd '\n' < "$dir/INVOICES.TXT" | wc -c)
check row_is 23 "$(printf '%*s' "$records" '' | tr ' ' .)"
check [ "$(cursor_visible)" = 0 ]
tmx send-keys -t k Escape
wait_for "end" ended "$dir" || exit 1
check [ "$(cat "$dir/.status")" = 0 ]
check row_is 22 "INVOICES FILE CONVERTED"
check [ "$(cursor_visible)" = 1 ]
check [ "$(cursor_place)" = "23,0" ]  # under the marks of row 23
cleanup_tmux

# --- 81 invoices: 80 marks fill row 23, the 81st starts row 24
rm -f "$dir"/* "$dir/.status"
/usr/bin/python3 "$src/tools/make-exports" INVOICES 81 > "$dir/INVOICES.TXT"
/usr/bin/python3 "$src/tools/make-tables" "$dir" > /dev/null
start_pane "$dir" "$bin"
wait_for "menu" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
tmx send-keys -t k 3
wait_for "invoices message" row_is 22 "INVOICES FILE CONVERTED" || exit 1
check row_is 23 "$(printf '%80s' '' | tr ' ' .)"
check row_is 24 "."
tmx send-keys -t k Escape
wait_for "end" ended "$dir" || exit 1
check row_is 24 "."
check [ "$(cursor_place)" = "24,0" ]
cleanup_tmux

# --- a fatal error: the report at the cursor, the end prompt, one key
rm -f "$dir"/* "$dir/.status"
start_pane "$dir" "$bin"
wait_for "menu" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
tmx send-keys -t k 3
wait_for "end prompt" eval 'screen_text | grep -qx "Hit any key to return to system"' || exit 1
# The start message was out before the export was found missing.
check eval 'screen_text | grep -qx "CONVERTING INVOICES"'
check eval 'screen_text | grep -qx "File not found in line 710 of module KESTRAND at address 0002:0010"'
check [ "$(cursor_visible)" = 1 ]
check [ ! -e "$dir/.status" ]
# Keys typed during the prompt's short pause are dropped: keep typing.
wait_for "end" key_until_ended "$dir" || exit 1
check [ "$(cat "$dir/.status")" = 1 ]
check [ "$(cursor_visible)" = 1 ]
# The prompt's line ends scrolled the screen twice, and the line on standard
# error, written under it once the terminal was given back, two rows more:
# the report is on row 20, the prompt on row 22, the line on rows 23 and 24,
# the cursor under it.
check row_is 20 "File not found in line 710 of module KESTRAND at address 0002:0010"
check row_is 22 "Hit any key to return to system"
check eval 'screen_row 23 | grep -q "^kestrand: INVOICES: INVOICES.TXT: cannot open: No such file or directory"'
check row_is 24 '53 "File not found" at step 710); nothing stored'
check [ "$(cursor_place)" = "24,0" ]

# --- standard error opened as /dev/tty is the screen's terminal too: the
# line of a failure waits until the terminal is given back, under the screen
rm -f "$dir"/* "$dir/.status"
cp "$src"/examples/PRODUCTS.* "$dir"/
printf '#!/bin/sh\nexec "%s" 2>/dev/tty\n' "$bin" > "$dir/run-tty"
chmod +x "$dir/run-tty"
start_pane "$dir" "$dir/run-tty"
wait_for "menu" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
tmx send-keys -t k 2
wait_for "products message" row_is 20 "PRODUCTS FILE CONVERTED" || exit 1
tmx send-keys -t k 1
wait_for "bell" eval '[ "$(bell_rung)" = 1 ]' || exit 1
check eval '! screen_text | grep -q "^kestrand: "'
tmx send-keys -t k Escape
wait_for "end" ended "$dir" || exit 1
check eval 'screen_text | grep -q "^kestrand: CUSTOMER: CUSTOMER.TXT: cannot open: No such file or directory"'
exit $fail
