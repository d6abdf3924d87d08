# The grid is at least 25x80 whatever the window's size. At 80x15 and at
# 60x20 keys 1, 2 and 3 give the tables of a run at 80x25, byte for byte,
# with no bell; the window shows the grid's top-left part and a larger one
# shows the rest. A resize rewrites the rows in place: nothing goes to the
# terminal's scrollback.
. "$(dirname "$0")/terminal_lib.sh" "$@"

menu_shown() { row_is 8 "1 > CONVERT CUSTOMER FILE" && row_is 10 "2 > CONVERT PRODUCTS FILE"; }
# The record count in header bytes 5 and 6, low byte first.
count_of() { od -An -tu1 -j4 -N2 "$1" | awk '{ print $1 + 256 * $2 }'; }
tables_match() {
  local t
  for t in CUSTOMER PRODUCTS INVOICES; do cmp -s "$dir/ref/$t.DBF" "$1/$t.DBF" || return 1; done
}
check_tables() {
  local t
  for t in CUSTOMER PRODUCTS INVOICES; do
    check cmp "$dir/ref/$t.DBF" "$1/$t.DBF"
    check [ "$(count_of "$1/$t.DBF")" = "$(count_of "$dir/ref/$t.DBF")" ]
  done
}
# convert_at NAME ROWS COLUMNS: keys 1, 2 and 3 on a copy of the examples.
convert_at() {
  mkdir "$dir/$1"
  cp "$src"/examples/* "$dir/$1/"
  start_pane "$dir/$1" "$bin" "$2" "$3"
  wait_for "menu ($1)" menu_shown || exit 1
  tmx send-keys -t k 1 2 3
}
end_with_escape() {
  tmx send-keys -t k Escape
  wait_for "end ($1)" ended "$dir/$1" || exit 1
  check [ "$(cat "$dir/$1/.status")" = 0 ]
}
records=$(tr -cd '\n' < "$src/examples/INVOICES.TXT" | wc -c)
marks=$(printf '%*s' "$records" '' | tr ' ' .)

# --- 80x25, the tables to compare with
convert_at ref 25 80
wait_for "invoices message" row_is 22 "INVOICES FILE CONVERTED" || exit 1
check [ "$(count_of "$dir/ref/INVOICES.DBF")" = "$records" ]
check [ "$(bell_rung)" = 0 ]
end_with_escape ref

# --- 80x15: the messages are on the grid, out of view
convert_at short 15 80
wait_for "tables as at 80x25 (80x15)" tables_match "$dir/short" || exit 1
check row_is 12 "3 > CONVERT INVOICES FILE"
check [ "$(screen_text | grep -c .)" = 3 ]
history=$(history_size)
tmx resize-window -t k -x 80 -y 25
wait_for "the rest of the grid after the resize" row_is 22 "INVOICES FILE CONVERTED" || exit 1
check row_is 18 "CUSTOMER FILE CONVERTED"
check row_is 20 "PRODUCTS FILE CONVERTED"
check row_is 23 "$marks"
check [ "$(history_size)" = "$history" ]
check [ "$(bell_rung)" = 0 ]
end_with_escape short
check_tables "$dir/short"

# --- 60x20: rows 18 and 20 in view; row 20 is the window's last, so the
# end scrolls once to leave the cursor under it
convert_at narrow 20 60
wait_for "tables as at 80x25 (60x20)" tables_match "$dir/narrow" || exit 1
wait_for "products message" row_is 20 "PRODUCTS FILE CONVERTED" || exit 1
check row_is 18 "CUSTOMER FILE CONVERTED"
check [ "$(screen_text | grep -c .)" = 5 ]
check [ "$(bell_rung)" = 0 ]
end_with_escape narrow
check row_is 17 "CUSTOMER FILE CONVERTED"
check row_is 19 "PRODUCTS FILE CONVERTED"
check [ "$(cursor_place)" = "19,0" ]
check_tables "$dir/narrow"

# --- resizes at the menu: every row is written again where it is (the test
# writes on row 3 first, which only a repaint blanks), and the scrollback
# stays as it was
mkdir "$dir/resized"
start_pane "$dir/resized" "$bin"
wait_for "menu" menu_shown || exit 1
history=$(history_size)
for size in "100 30" "70 20" "80 25"; do
  write_to_pane '\033[3;1Hscribbled'
  wait_for "scribbled" row_is 3 "scribbled" || exit 1
  tmx resize-window -t k -x "${size% *}" -y "${size#* }"
  wait_for "repaint at $size" eval 'row_is 3 "" && menu_shown' || exit 1
  check [ "$(history_size)" = "$history" ]
done
check row_is 12 "3 > CONVERT INVOICES FILE"
end_with_escape resized
exit $fail
