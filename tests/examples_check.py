#!/usr/bin/python3
"""The bundled examples as data: the template tables are well-formed empty
dBASE III tables with the lengths kestrand has built in, and the exports keep to
the text-export syntax with the right number of fields per record.

Usage: examples_check.py EXAMPLES_DIR LARGE_INVOICE_EXPORT"""
import os
import struct
import sys

examples, big = sys.argv[1], sys.argv[2]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


# ---- Template tables --------------------------------------------------------

CUSTOMER = [("CUSTNO", 7), ("NAME", 40), ("ADDRESS1", 30), ("ADDRESS2", 30), ("CITY", 15),
            ("STATE", 2), ("ZIP", 10)]
PRODUCTS = [("PRODCODE", 15), ("DESCRIPT", 40), ("PRICE", 10), ("COST", 10), ("UNIT", 7)]

# The 73 INVOICES widths kestrand loads; the table holds them with entry 57
# dropped, entry 70 cut to 10 and a blank 50-byte field at the end.
INVOICE_WIDTHS = ([7, 40, 30, 30, 15, 2, 10, 1, 10, 10, 12, 15, 15, 10]
                  + [15, 35, 10, 10, 10] * 10 + [10] * 5 + [50] * 4)
assert len(INVOICE_WIDTHS) == 73 and sum(INVOICE_WIDTHS) == 1257
invoice_table = INVOICE_WIDTHS[:56] + INVOICE_WIDTHS[57:69] + [10] + INVOICE_WIDTHS[70:] + [50]

# file, field count, header length, record length, expected fields (name, width)
# or only widths where the names are free.
TABLES = [
    ("CUSTOMER.DBF", 7, 257, 135, CUSTOMER),
    ("PRODUCTS.DBF", 5, 193, 83, PRODUCTS),
    ("INVOICES.DBF", 73, 2369, 1258, invoice_table),
]


def descriptors(data):
    """(name, type, width, decimals, raw name bytes) of each field descriptor."""
    header_len = struct.unpack_from("<H", data, 8)[0]
    out = []
    for off in range(32, header_len - 1, 32):
        d = data[off:off + 32]
        raw = d[:11]
        out.append((raw.split(b"\0")[0].decode("ascii", "replace"), chr(d[11]), d[16], d[17], raw))
    return out


tables = {}
for name, count, header_len, record_len, expected in TABLES:
    data = open(os.path.join(examples, name), "rb").read()
    got = (data[0], struct.unpack_from("<I", data, 4)[0], struct.unpack_from("<H", data, 8)[0],
           struct.unpack_from("<H", data, 10)[0], len(data))
    if got != (3, 0, header_len, record_len, header_len):
        fail(f"{name}: version, count, header, record, size = {got}")
        continue
    yy, mm, dd = data[1:4]
    if not (1 <= mm <= 12 and 1 <= dd <= 31):
        fail(f"{name}: last-update date {yy} {mm} {dd}")
    if data[header_len - 1] != 0x0D:
        fail(f"{name}: no 0x0D terminator at offset {header_len - 1}")
    fields = descriptors(data)
    tables[name] = fields
    if len(fields) != count:
        fail(f"{name}: {len(fields)} descriptors, not {count}")
    if sum(f[2] for f in fields) != record_len - 1:
        fail(f"{name}: widths sum to {sum(f[2] for f in fields)}, not {record_len - 1}")
    names = [f[0] for f in fields]
    if len(set(names)) != len(names):
        fail(f"{name}: field names repeat")
    for fname, ftype, width, decimals, raw in fields:
        ok_name = (1 <= len(fname) <= 10 and fname.isupper() and fname.replace("_", "").isalnum()
                   and raw[len(fname):] == bytes(11 - len(fname)))
        if not ok_name or ftype != "C" or decimals != 0:
            fail(f"{name}: descriptor {raw!r} {ftype} {width}.{decimals}")
    if expected and isinstance(expected[0], tuple):
        if [(f[0], f[2]) for f in fields] != expected:
            fail(f"{name}: fields {[(f[0], f[2]) for f in fields]}")
    elif [f[2] for f in fields] != expected:
        fail(f"{name}: widths {[f[2] for f in fields]}")

# An invoice starts with the customer block: same names and widths.
if "INVOICES.DBF" in tables and "CUSTOMER.DBF" in tables:
    if [f[:3] for f in tables["INVOICES.DBF"][:7]] != [f[:3] for f in tables["CUSTOMER.DBF"]]:
        fail("INVOICES.DBF does not start with the CUSTOMER fields")

# ---- Text exports ----------------------------------------------------------


class BadRecord(Exception):
    pass


def records(data):
    """Split an export into records of (value, quoted) pairs.

    Records are lines ending in CR LF; fields end at a comma or the line end;
    a quoted field runs to the next quote and the comma or line end follows
    it at once. Only what the generator is meant to write is accepted.
    """
    if data and not data.endswith(b"\r\n"):
        raise BadRecord("the last line does not end in CR LF")
    for byte in (b"\0", b"\x1a"):
        if byte in data:
            raise BadRecord(f"holds byte {byte!r}")
    lines = data.split(b"\r\n")[:-1]
    for number, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            raise BadRecord(f"line {number}: CR or LF alone")
        out, i = [], 0
        while True:
            if line.startswith(b'"', i):
                end = line.find(b'"', i + 1)
                if end < 0:
                    raise BadRecord(f"line {number}: unterminated quote")
                out.append((line[i + 1:end], True))
                i = end + 1
                if i < len(line) and line[i] != ord(","):
                    raise BadRecord(f"line {number}: bytes after a closing quote")
            else:
                end = line.find(b",", i)
                end = len(line) if end < 0 else end
                if b'"' in line[i:end]:
                    raise BadRecord(f"line {number}: quote inside an unquoted field")
                out.append((line[i:end], False))
                i = end
            if i >= len(line):
                break
            i += 1                                      # the comma
        yield number, out


def check_export(label, data, per_record, count=None, widths=None):
    """Checks the syntax and returns the records as lists of values."""
    result = []
    try:
        for number, fields in records(data):
            if len(fields) != per_record:
                fail(f"{label} record {number}: {len(fields)} fields, not {per_record}")
                continue
            for value, quoted in fields:
                needs_quotes = b"," in value or value.startswith(b" ")
                if needs_quotes and not quoted:
                    fail(f"{label} record {number}: {value!r} should be quoted")
                if b"\t" in value:
                    fail(f"{label} record {number}: {value!r} holds a tab")
            result.append([value.decode("ascii") for value, _ in fields])
    except BadRecord as e:
        fail(f"{label}: {e}")
    except UnicodeDecodeError as e:
        fail(f"{label}: not ASCII: {e}")
    if count is not None and len(result) != count:
        fail(f"{label}: {len(result)} records, not {count}")
    return result


def cents(text):
    whole, frac = text.split(".")
    assert len(frac) == 2
    return int(whole) * 100 + int(frac)


def check_invoice_sums(label, invoices):
    for number, r in enumerate(invoices, 1):
        try:
            subtotal = 0
            for item in range(10):
                code, desc, qty, price, amount = r[13 + 5 * item:18 + 5 * item]
                if not code:
                    if any((desc, qty, price, amount)):
                        fail(f"{label} invoice {number}: item {item + 1} without a code")
                    continue
                if int(qty) * cents(price) != cents(amount):
                    fail(f"{label} invoice {number}: item {item + 1} {qty} x {price} != {amount}")
                subtotal += cents(amount)
            sub, disc, tax, freight, total = (cents(v) for v in r[63:68])
            if sub != subtotal or total != sub - disc + tax + freight:
                fail(f"{label} invoice {number}: totals {r[63:68]} (items sum to {subtotal})")
        except (ValueError, AssertionError):
            fail(f"{label} invoice {number}: a number does not read: {r[13:68]}")


def read(name):
    return open(os.path.join(examples, name), "rb").read()


# Width of the table field each text field fills; invoice text fields 8 on go
# to the slot after them, and fields 73 and 74 are never written.
text_widths = {
    "CUSTOMER.TXT": [w for _, w in CUSTOMER],
    "PRODUCTS.TXT": [w for _, w in PRODUCTS],
    "INVOICES.TXT": INVOICE_WIDTHS[:7] + INVOICE_WIDTHS[8:] + [0, 0],
}
exports = {}
for name, per_record, count in [("CUSTOMER.TXT", 7, 12), ("PRODUCTS.TXT", 5, 15),
                                ("INVOICES.TXT", 74, 8)]:
    recs = check_export(name, read(name), per_record, count)
    exports[name] = recs
    widths = text_widths[name]
    if not any(len(v) > w for r in recs for v, w in zip(r, widths) if w):
        fail(f"{name}: no value is longer than its field")
    if b'"' not in read(name):
        fail(f"{name}: no quoted value")
if not any(v.startswith(" ") for recs in exports.values() for r in recs for v in r):
    fail("no example value begins with a blank")

# The example invoices bill the example customers and sell the example products.
customers = {tuple(r) for r in exports["CUSTOMER.TXT"]}
products = {r[0] for r in exports["PRODUCTS.TXT"]}
for number, r in enumerate(exports["INVOICES.TXT"], 1):
    if tuple(r[:7]) not in customers:
        fail(f"INVOICES.TXT invoice {number}: customer {r[0]} is not in CUSTOMER.TXT")
    for code in r[13:63:5]:
        if code and code not in products:
            fail(f"INVOICES.TXT invoice {number}: product {code} is not in PRODUCTS.TXT")
check_invoice_sums("INVOICES.TXT", exports["INVOICES.TXT"])

# The benchmark export.
big_recs = check_export("INVOICES-65535.TXT", open(big, "rb").read(), 74, 65535)
numbers = [r[7] for r in big_recs]
if len(set(numbers)) != len(numbers):
    fail("INVOICES-65535.TXT: invoice numbers repeat")
check_invoice_sums("INVOICES-65535.TXT", big_recs)

sys.exit(1 if failures else 0)
