# The menu in a real terminal: drawn at rows 8, 10 and 12 with the cursor
# hidden; cursor keys, function keys and Alt+digit do nothing; Escape ends
# the program, keeps the screen and shows the cursor again in column 1 of
# row 13, under the menu, where the shell's prompt then comes.
. "$(dirname "$0")/terminal_lib.sh" "$@"

start_pane "$dir" "$bin"
wait_for "menu row 12" row_is 12 "3 > CONVERT INVOICES FILE" || exit 1
check row_is 8 "1 > CONVERT CUSTOMER FILE"
check row_is 10 "2 > CONVERT PRODUCTS FILE"
check [ "$(cursor_visible)" = 0 ]

# Keys that must do nothing; the program is still waiting afterwards.
tmx send-keys -t k F5 Up Left M-1 BTab x 4 Enter C-c
sleep 0.3
check [ ! -e "$dir/.status" ]
check row_is 8 "1 > CONVERT CUSTOMER FILE"
check [ "$(screen_text | grep -c .)" = 3 ]

tmx send-keys -t k Escape
wait_for "the program to end" ended "$dir" || exit 1
check [ "$(cat "$dir/.status")" = 0 ]
check row_is 8 "1 > CONVERT CUSTOMER FILE"
check row_is 12 "3 > CONVERT INVOICES FILE"
check [ "$(cursor_visible)" = 1 ]
check [ "$(cursor_place)" = "12,0" ]
exit $fail
