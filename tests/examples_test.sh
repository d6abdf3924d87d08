# The bundled examples and the tools that make them: tools/make-examples
# rebuilds examples/ byte for byte; the template tables are well-formed empty
# dBASE III tables with the lengths kestrand has built in; the exports keep to
# the text-export syntax with the right number of fields per record; and
# tools/make-exports makes a full-size invoice export that is deterministic,
# well-formed and quick. The program itself is not run here.
set -u
src=$2
python=/usr/bin/python3
[ -x "$python" ] || { echo "SKIP: $python missing"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check() { if ! "$@"; then echo "FAIL: $*"; fail=1; fi; }

files="CUSTOMER.TXT PRODUCTS.TXT INVOICES.TXT CUSTOMER.DBF PRODUCTS.DBF INVOICES.DBF"

# Regenerated from another working directory, the examples are the same bytes.
(cd "$dir" && "$python" "$src/tools/make-examples" "$dir/fresh") || { echo "FAIL: make-examples"; exit 1; }
for f in $files; do
  check cmp "$src/examples/$f" "$dir/fresh/$f"
done
check [ "$(ls "$src/examples" | sort | tr '\n' ' ')" = \
        "CUSTOMER.DBF CUSTOMER.TXT INVOICES.DBF INVOICES.TXT PRODUCTS.DBF PRODUCTS.TXT " ]

# The generator: same seed, same bytes; another seed, other bytes; no records,
# no bytes; an unknown table is refused.
gen() { "$python" "$src/tools/make-exports" "$@"; }
for t in CUSTOMER PRODUCTS INVOICES; do
  check cmp <(gen $t 300 --seed 5) <(gen $t 300 --seed 5)
  check test "$(gen $t 300 --seed 5 | md5sum)" != "$(gen $t 300 --seed 6 | md5sum)"
  check [ "$(gen $t 0 | wc -c)" = 0 ]
done
check test "$(gen invoices 3 | md5sum)" = "$(gen INVOICES 3 | md5sum)"
if gen ORDERS 3 >/dev/null 2>&1; then echo "FAIL: make-exports accepted ORDERS"; fail=1; fi

# The benchmark export: 65,535 invoices, made in a few seconds.
start=$(date +%s)
gen INVOICES 65535 > "$dir/INVOICES-65535.TXT" || { echo "FAIL: make-exports INVOICES 65535"; fail=1; }
took=$(( $(date +%s) - start ))
echo "make-exports INVOICES 65535: ${took}s, $(wc -c < "$dir/INVOICES-65535.TXT") bytes"
check [ "$took" -le 20 ]

"$python" "$src/tests/examples_check.py" "$src/examples" "$dir/INVOICES-65535.TXT" || fail=1
exit $fail
