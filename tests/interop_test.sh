# The converted tables open in the dBASE readers users already have: dbfread
# (python3-dbfread) and GDAL's ogrinfo (gdal-bin) both read the three tables
# kestrand writes from the examples, with the records of the exports, field
# for field, under the template's field descriptors. A second run appends a
# second copy of every record, and both readers still read the tables.
# The checks themselves are in interop_check.py beside this script.
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
python=/usr/bin/python3
here=$src/tests

readers_missing() {
  local missing=()
  "$python" -c 'import dbfread' 2>/dev/null || missing+=(python3-dbfread)
  command -v ogrinfo >/dev/null 2>&1 || missing+=(gdal-bin)
  echo "${missing[@]}"
}
[ -x "$python" ] || { echo "SKIP: $python missing"; exit 77; }
missing=$(readers_missing)
if [ -n "$missing" ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing $missing"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null 2>&1; }
  missing=$(readers_missing)
fi
[ -z "$missing" ] || { echo "SKIP: cannot install the table readers: $missing"; exit 77; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

cp "$src"/examples/*.TXT "$src"/examples/*.DBF "$dir/"

# One run converts all three exports, as an operator would unattended.
convert() {
  local log=$1
  (cd "$dir" && printf '123\033' | "$bin" > "$log")
  local rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: kestrand exited $rc"; cat "$log"; return 1; fi
  for done in "CUSTOMER FILE CONVERTED" "PRODUCTS FILE CONVERTED" "INVOICES FILE CONVERTED"; do
    grep -q "$done" "$log" || { echo "FAIL: no \"$done\" in $log"; return 1; }
  done
}

for run in 1 2; do
  echo "== run $run"
  convert "$dir/log$run" || { fail=1; break; }
  "$python" "$here/interop_check.py" "$dir" "$src/examples" $run || fail=1
done

# The checks notice a damaged table: each case spoils one copy of the
# two-run tables and the check must then fail.
#   table          offset (from the end when negative)  bytes   what it breaks
damages=(
  "INVOICES.DBF   -1                                    X       last byte of the blank RESERVED field"
  "INVOICES.DBF   2369                                  *       first record marked deleted"
  "INVOICES.DBF   2504                                  Y       FLAG of the first record"
  "CUSTOMER.DBF   4                                     \\x17   stored count 23 instead of 24"
  "PRODUCTS.DBF   -82                                   ZZ      PRODCODE of the last record"
)
if [ $fail -eq 0 ]; then
  for case in "${damages[@]}"; do
    read -r table offset bytes why <<<"$case"
    rm -rf "$dir/damaged" && mkdir "$dir/damaged" && cp "$dir"/*.TXT "$dir"/*.DBF "$dir/damaged/"
    "$python" - "$dir/damaged/$table" "$offset" "$bytes" <<'EOF'
import sys
path, offset, patch = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode().decode("unicode_escape").encode("latin-1")
data = bytearray(open(path, "rb").read())
offset %= len(data)
data[offset:offset + len(patch)] = patch
open(path, "wb").write(data)
EOF
    if "$python" "$here/interop_check.py" "$dir/damaged" "$src/examples" 2 >/dev/null; then
      echo "FAIL: the check passed a table with a damaged $why ($table)"
      fail=1
    fi
  done
fi

[ $fail -eq 0 ] && echo "PASS"
exit $fail
