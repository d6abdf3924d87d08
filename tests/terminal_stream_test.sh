# A terminal that cannot place its cursor (TERM=dumb, TERM unset, an entry
# without cursor addressing, a generic entry such as the one TERM=unknown
# finds) is written to exactly as a redirected standard
# output is: the same bytes, no control sequence at all, no end prompt. The
# keyboard is still read as a terminal's: a cursor key does nothing, keys
# need no Enter, Escape ends.
. "$(dirname "$0")/terminal_lib.sh" "$@"

command -v tic >/dev/null 2>&1 || { echo "tic is not installed: skipping"; exit 77; }
cat > "$dir/entries.src" <<'EOS'
kestrand-nocup|glass terminal that cannot address the cursor,
	am, cols#80, lines#24,
	bel=^G, clear=\E[H\E[J, cr=\r, cud1=\n, ind=\n,
kestrand-unknown|generic entry as TERM=unknown finds it,
	gn, am, cols#80,
	bel=^G, cr=\r, cud1=\n, ind=\n,
kestrand-generic|generic entry that has cursor addressing all the same,
	gn, am, cols#80, lines#24,
	bel=^G, clear=\E[H\E[J, cr=\r, cud1=\n, cup=\E[%i%p1%d;%p2%dH, ind=\n,
EOS
tic -x -o "$dir/ti" "$dir/entries.src"

# runner NAME ENV-ARGUMENTS: a script for the pane that waits until the test
# has started copying the pane's output, turns off the terminal's own output
# processing (its CR before every LF) so the program's bytes arrive as
# written, and runs the program under `env ENV-ARGUMENTS`.
runner() {
  local name=$1; shift
  printf '%s\n' 'until [ -e go ]; do sleep 0.05; done' 'stty -opost' "exec env $* '$bin'" > "$dir/$name"
  chmod +x "$dir/$name"
}
runner run-dumb TERM=dumb
runner run-unset -u TERM
runner run-nocup "TERMINFO='$dir/ti'" TERM=kestrand-nocup
runner run-generic "TERMINFO='$dir/ti'" TERM=kestrand-generic
runner run-unknown "TERMINFO='$dir/ti'" TERM=kestrand-unknown

# start RUNNER WORKDIR: the pane's output goes to WORKDIR/.pane from the start.
start() {
  start_pane "$2" "$dir/$1"
  tmx pipe-pane -t k -o "cat > '$2/.pane'"
  touch "$2/go"
}
no_escape_byte() { ! grep -q "$(printf '\033')" "$1"; }

# Redirected runs to compare with: key 1 on the examples, key 1 with no exports.
mkdir "$dir/ref" "$dir/ref-empty"
cp "$src"/examples/* "$dir/ref/"
(cd "$dir/ref" && printf '1\033' | "$bin" > "$dir/ref.out")
(cd "$dir/ref-empty" && printf '1' | "$bin" > "$dir/ref-empty.out" 2> "$dir/ref-empty.err")
check grep -q "CUSTOMER FILE CONVERTED" "$dir/ref.out"
check grep -q "File not found in line 210" "$dir/ref-empty.out"
# On the terminal the line on standard error comes after the report, once
# the terminal is given back.
cat "$dir/ref-empty.out" "$dir/ref-empty.err" > "$dir/ref-empty.pane"
check grep -q "^kestrand: CUSTOMER: CUSTOMER.TXT: cannot open" "$dir/ref-empty.err"

for run in run-dumb run-unset run-nocup run-generic run-unknown; do
  # --- a conversion: Up, then 1, then Escape
  work=$dir/work-$run
  mkdir "$work"
  cp "$src"/examples/* "$work/"
  start "$run" "$work"
  wait_for "menu ($run)" grep -q "3 > CONVERT INVOICES FILE" "$work/.pane" || exit 1
  tmx send-keys -t k Up 1
  wait_for "customer message ($run)" grep -q "CUSTOMER FILE CONVERTED" "$work/.pane" || exit 1
  check [ ! -e "$work/.status" ]
  tmx send-keys -t k Escape
  wait_for "end ($run)" ended "$work" || exit 1
  check [ "$(cat "$work/.status")" = 0 ]
  wait_for "the redirected run's bytes ($run)" cmp -s "$dir/ref.out" "$work/.pane" || {
    cmp "$dir/ref.out" "$work/.pane"; fail=1; }
  check no_escape_byte "$work/.pane"
  check cmp -s "$dir/ref/CUSTOMER.DBF" "$work/CUSTOMER.DBF"

  # --- a fatal report: written as redirected, and the program ends with no prompt
  work=$dir/work-$run-empty
  mkdir "$work"
  start "$run" "$work"
  wait_for "menu ($run, no exports)" grep -q "3 > CONVERT INVOICES FILE" "$work/.pane" || exit 1
  tmx send-keys -t k 1
  wait_for "end without a prompt ($run)" ended "$work" || exit 1
  check [ "$(cat "$work/.status")" = 1 ]
  wait_for "the redirected report and the line ($run)" cmp -s "$dir/ref-empty.pane" "$work/.pane" || {
    cmp "$dir/ref-empty.pane" "$work/.pane"; fail=1; }
  check no_escape_byte "$work/.pane"
  cleanup_tmux
done
exit $fail
