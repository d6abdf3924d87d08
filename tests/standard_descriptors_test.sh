# The program started with standard input, output or error closed (as a
# daemon or a careless supervisor starts programs) finds /dev/null in their
# place before it opens anything: a closed standard input is an empty one
# (the program ends at once with status 0, every table as it was), and a
# closed output takes what is written and drops it, while the keys on
# standard input convert as ever. No run may outlast its deadline.
set -u
bin=$1
src=$2
command -v timeout >/dev/null 2>&1 || { echo "timeout is not installed: skipping"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
count_of() { od -An -tu1 -j4 -N2 "$1" | awk '{ print $1 + 256 * $2 }'; }

# name | redirections | PRODUCTS count afterwards (15: converted once by the
# keys 2 and Escape on standard input; 0: nothing converted)
cases='stdin closed|<&-|0
stdin and stdout closed|<&- >&-|0
stdin and stderr closed|<&- 2>&-|0
all three closed|<&- >&- 2>&-|0
stdout closed|<keys >&-|15
stderr closed|<keys 2>&-|15
stdout and stderr closed|<keys >&- 2>&-|15'

printf '2\033' > "$dir/keys"
n=0
while IFS='|' read -r name redirections products; do
  n=$((n + 1))
  work="$dir/run$n"
  mkdir "$work"
  cp "$src"/examples/* "$work/"
  cp "$dir/keys" "$work/keys"
  (cd "$work" && eval "exec timeout -s KILL 10 '$bin' $redirections") > "$dir/run$n.out" 2> "$dir/run$n.err"
  status=$?
  rm "$work/keys"
  bad() { echo "FAIL: $name ($redirections): $*"; fail=1; }
  [ "$status" = 0 ] || bad "status $status"
  [ "$(count_of "$work/PRODUCTS.DBF")" = "$products" ] || bad "PRODUCTS counts $(count_of "$work/PRODUCTS.DBF")"
  tables="CUSTOMER INVOICES"
  [ "$products" != 0 ] || tables="$tables PRODUCTS"
  for table in $tables; do
    cmp -s "$work/$table.DBF" "$src/examples/$table.DBF" || bad "$table.DBF changed"
  done
  [ "$(ls "$work" | wc -l)" = 6 ] || bad "files made: $(ls "$work")"
done <<< "$cases"
exit $fail
