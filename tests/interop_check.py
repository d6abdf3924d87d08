#!/usr/bin/python3
"""Reads the tables kestrand wrote with two independent dBASE readers and
checks them against the text exports they came from.

Usage: interop_check.py TABLE_DIR TEMPLATE_DIR RUNS

TABLE_DIR holds the three exports and the three tables after RUNS
conversions of each export (each run appends the export's records once more).
TEMPLATE_DIR holds the empty template tables the conversions started from.

Readers: dbfread (python3-dbfread) and `ogrinfo -al` (gdal-bin). For every
table and both readers:
  - the stored count and the records the reader finds are RUNS times the
    records of the export;
  - the fields the reader reports (name, type, width) are the template's;
  - every field of every record holds the export's value cut to the field's
    width, with the blanks each reader strips removed; copy k of a record
    reads the same as copy 1.
Exits 1 and prints one line per fault when any check fails.
"""

import os
import re
import struct
import subprocess
import sys

import dbfread

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


# ---- Text exports ------------------------------------------------------------

BLANK, TAB, LF, CR, QUOTE, COMMA, NUL, EOF_MARK = b" \t\n\r\",\0\x1a"


def export_fields(data):
    """All field values of a text export, in order, as bytes.

    A comma or a line end (CR LF, or CR alone) ends a field; a LF alone is
    dropped, and so is a CR right after it. Blanks before a field are
    skipped. A quoted field runs to the next quote; blanks after it are
    skipped up to its comma or line end. An unquoted field loses its leading
    blanks and tabs and its trailing blanks. NUL bytes are dropped; the
    end-of-file mark ends the export.
    """
    mark = data.find(bytes([EOF_MARK]))
    if mark >= 0:
        data = data[:mark]
    n = len(data)
    i = 0
    values = []
    while i < n:
        while i < n and data[i] == BLANK:
            i += 1
        if i >= n:
            raise ValueError(f"the export ends inside a field at byte {i}")
        raw = bytearray()
        line_end = False
        trailing = True             # look for the comma or line end after the text
        if data[i] == QUOTE:
            close = data.find(b'"', i + 1)
            stop = n if close < 0 else close
            raw += b'"' + data[i + 1:stop].replace(b"\0", b"")
            i = stop + 1
        else:
            while i < n:
                c = data[i]
                if c == CR:
                    line_end, trailing = True, False
                    break
                if c == LF:
                    while i < n and data[i] == LF:
                        i += 1
                    if i < n and data[i] == CR:
                        i += 1
                    continue
                i += 1
                if c == COMMA:
                    trailing = False
                    break
                if c != NUL:
                    raw.append(c)
        if trailing:
            while i < n and data[i] == BLANK:
                i += 1
            if i < n and data[i] == COMMA:
                i += 1
            elif i < n and data[i] == CR:
                line_end = True
        if line_end:
            i += 1
            if i < n and data[i] == LF:
                i += 1
        text = bytes(raw).lstrip(b" \t")
        if text.startswith(b'"'):
            close = text.find(b'"', 1)
            values.append(text[1:] if close < 0 else text[1:close])
        else:
            values.append(text.rstrip(b" "))
    return values


def export_records(path, per_record):
    with open(path, "rb") as f:
        values = export_fields(f.read())
    if len(values) % per_record:
        fail(f"{os.path.basename(path)}: {len(values)} fields is no whole number of "
             f"{per_record}-field records")
    return [values[k:k + per_record] for k in range(0, len(values) - per_record + 1, per_record)]


# ---- Template tables ---------------------------------------------------------

def template_fields(path):
    """(name, type, width, decimals) of every field descriptor of a table."""
    with open(path, "rb") as f:
        data = f.read()
    header_len = struct.unpack_from("<H", data, 8)[0]
    fields = []
    for offset in range(32, header_len - 1, 32):
        desc = data[offset:offset + 32]
        name = desc[:11].split(b"\0")[0].decode("ascii")
        fields.append((name, chr(desc[11]), desc[16], desc[17]))
    return fields


# ---- Where each table field comes from ----------------------------------------

# Table field k is filled from text field SOURCE[k] (1-based), or is always
# blank where SOURCE[k] is None.
def invoice_sources():
    customer = list(range(1, 8))
    flag = [None]                       # FLAG: one blank, no text field
    head_and_items = list(range(8, 56))  # invoice head, items 1-8, item 9 code/desc
    # Text field 56 (quantity of item 9) is read and not stored.
    rest = list(range(57, 73))          # item 9 price/amount, item 10, totals, notes
    # Text fields 73 and 74 are read and not stored; RESERVED stays blank.
    return customer + flag + head_and_items + rest + [None]


TABLES = [
    # table, export, text fields per record, source of each table field
    ("CUSTOMER.DBF", "CUSTOMER.TXT", 7, list(range(1, 8))),
    ("PRODUCTS.DBF", "PRODUCTS.TXT", 5, list(range(1, 6))),
    ("INVOICES.DBF", "INVOICES.TXT", 74, invoice_sources()),
]


def expected_bytes(record, sources, widths):
    """The bytes each table field holds: the text value cut to the width."""
    out = []
    for source, width in zip(sources, widths):
        value = b"" if source is None else record[source - 1]
        out.append(value[:width].ljust(width))
    return out


# ---- The readers -------------------------------------------------------------

def read_dbfread(path):
    table = dbfread.DBF(path, encoding="latin-1", char_decode_errors="strict")
    fields = [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]
    records = [list(r.values()) for r in table]
    deleted = sum(1 for _ in table.deleted)
    return table.header.numrecords, fields, records, deleted


FIELD_DEF = re.compile(r"^(\w+): (\w+) \((\d+)\.(\d+)\)$")
FEATURE = re.compile(r"^OGRFeature\((\w+)\):(\d+)$")
VALUE = re.compile(r"^  (\w+) \((\w+)\) = (.*)$")


def read_ogrinfo(path):
    # No recoding: the bytes of the table come out as they are.
    done = subprocess.run(["ogrinfo", "-ro", "-al", "--config", "SHAPE_ENCODING", "", path],
                          capture_output=True)
    label = f"ogrinfo {os.path.basename(path)}"
    if done.returncode != 0 or done.stderr.strip():
        fail(f"{label}: exit {done.returncode}: {done.stderr.decode('latin-1').strip()}")
    count, fields, records = None, [], []
    for line in done.stdout.decode("latin-1").splitlines():
        if line.startswith("Feature Count: "):
            count = int(line.split(": ")[1])
        elif (m := FIELD_DEF.match(line)) and not records:
            fields.append((m[1], m[2], int(m[3]), int(m[4])))
        elif m := FEATURE.match(line):
            if int(m[2]) != len(records):
                fail(f"{label}: feature {m[2]} where {len(records)} was due")
            records.append([])
        elif (m := VALUE.match(line)) and records:
            records[-1].append(None if m[3] == "(null)" else m[3])
    return count, fields, records


# Each reader strips blanks from text fields in its own way.
def as_dbfread(raw):
    return raw.rstrip(b" \0").decode("latin-1")


def as_ogr(raw):
    text = raw.strip(b" ").decode("latin-1")
    return text or None


# ---- The checks --------------------------------------------------------------

def check_records(label, records, expected, runs, n):
    if len(records) != runs * n:
        return
    for k, (got, want) in enumerate(zip(records, expected), 1):
        if got != want:
            bad = [i for i, (g, w) in enumerate(zip(got, want)) if g != w]
            if len(got) != len(want):
                fail(f"{label} record {k}: {len(got)} values, not {len(want)}")
            for i in bad[:5]:
                fail(f"{label} record {k} field {i + 1}: {got[i]!r}, not {want[i]!r}")
    for k in range(n, runs * n):
        if records[k] != records[k % n]:
            fail(f"{label}: record {k + 1} does not read as record {k % n + 1}")


def main(argv):
    table_dir, template_dir, runs = argv[1], argv[2], int(argv[3])
    for table, export, per_record, sources in TABLES:
        template = template_fields(os.path.join(template_dir, table))
        if len(template) != len(sources):
            fail(f"{table}: the template has {len(template)} fields, not {len(sources)}")
            continue
        names = [f[0] for f in template]
        widths = [f[2] for f in template]
        records = export_records(os.path.join(table_dir, export), per_record)
        n = len(records)
        if n == 0:
            fail(f"{export}: no records")
            continue
        per_copy = [expected_bytes(r, sources, widths) for r in records]
        path = os.path.join(table_dir, table)

        # dbfread
        label = f"dbfread {table}"
        count, fields, got, deleted = read_dbfread(path)
        if fields != template:
            fail(f"{label}: fields {fields}, template {template}")
        if count != runs * n or len(got) != runs * n or deleted:
            fail(f"{label}: stored count {count}, {len(got)} records read, {deleted} deleted; "
                 f"{runs} x {n} expected")
        want = [[as_dbfread(v) for v in r] for r in per_copy] * runs
        check_records(label, got, want, runs, n)

        # ogrinfo
        label = f"ogrinfo {table}"
        count, fields, got = read_ogrinfo(path)
        if fields != [(name, "String", width, 0) for name, _, width, _ in template]:
            fail(f"{label}: fields {fields}, template {template}")
        if count != runs * n or len(got) != runs * n:
            fail(f"{label}: feature count {count}, {len(got)} features read; "
                 f"{runs} x {n} expected")
        want = [[as_ogr(v) for v in r] for r in per_copy] * runs
        check_records(label, got, want, runs, n)
        if not failures:
            print(f"{table}: {runs} x {n} records, {len(names)} fields read alike by both readers")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
