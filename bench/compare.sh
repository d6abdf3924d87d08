# kestrand against the tools a user would otherwise pick to fill an invoice
# table, on the same 65,535-invoice export:
#   - Python's dbf module (python3-dbf): bench/compare_dbf.py opens a copy of
#     the template table and appends every invoice;
#   - GDAL's ogr2ogr (gdal-bin): converts a CSV view of the export (header
#     line, the 73 table fields cut to width, a .csvt with each field's
#     width) into a DBF. bench/compare_csv.py writes that CSV; its time is
#     reported on its own line and added into the ogr2ogr total.
# Reports wall time and peak memory (/usr/bin/time -f "%e %M"), best and
# largest of RUNS runs, and whether each table holds the same records as
# kestrand's, byte for byte.
# Usage: bash bench/compare.sh KESTRAND_BINARY SOURCE_DIR [RUNS]   (RUNS: 3)
runs=${3:-3}
[ -x /usr/bin/time ] || { echo "compare: /usr/bin/time is missing (Debian package time)"; exit 1; }
. "$(dirname "$0")/largest-export.inc"

/usr/bin/python3 - "$bin" "$src" "$work" "$runs" <<'PY'
import os, shutil, struct, subprocess, sys

binary, src, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
export = os.path.join(work, "INVOICES.TXT")
template = os.path.join(work, "template", "INVOICES.DBF")
python = "/usr/bin/python3"
sys.path.insert(0, os.path.join(src, "bench"))
from compare_layout import template_fields  # noqa: E402


def timed(argv, cwd=work, stdin=None):
    """Runs argv under /usr/bin/time; returns (wall seconds, peak KiB)."""
    report = os.path.join(work, "time.out")
    with open(os.path.join(work, "run.log"), "wb") as out:
        subprocess.run(["/usr/bin/time", "-o", report, "-f", "%e %M", *argv], cwd=cwd,
                       stdin=stdin, stdout=out, stderr=subprocess.STDOUT, check=True)
    wall, peak = open(report).read().split()[-2:]
    return float(wall), int(peak)


def measure(prepare, argv, **kw):
    results = []
    for _ in range(runs):
        prepare()
        os.sync()
        results.append(timed(argv, **kw))
    return min(w for w, _ in results), max(p for _, p in results)


def records(path):
    """Record count stored in the header and the record bytes it counts."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<I", data, 4)[0]
    header_len, record_len = struct.unpack_from("<HH", data, 8)
    return count, record_len, data[header_len:header_len + count * record_len]


def have_module(name):
    return subprocess.run([python, "-c", f"import {name}"], capture_output=True).returncode == 0


rows = []     # (tool, wall, peak KiB, table path or None)

# kestrand: key "3" then Escape, output redirected, into a copy of the template.
kdir = os.path.join(work, "kestrand")
os.makedirs(kdir)
os.symlink(export, os.path.join(kdir, "INVOICES.TXT"))
keys = os.path.join(work, "keys")
with open(keys, "wb") as f:
    f.write(b"3\x1b")
k_table = os.path.join(kdir, "INVOICES.DBF")
with open(keys, "rb") as stdin:
    def fresh_k():
        stdin.seek(0)
        shutil.copyfile(template, k_table)
    wall, peak = measure(fresh_k, [binary], cwd=kdir, stdin=stdin)
rows.append(("kestrand (key 3)", wall, peak, k_table))

# Python's dbf module.
if have_module("dbf"):
    version = subprocess.run([python, "-c", "import dbf; print('.'.join(map(str, dbf.version)))"],
                             capture_output=True, text=True).stdout.strip()
    d_table = os.path.join(work, "dbfmodule.DBF")
    wall, peak = measure(lambda: shutil.copyfile(template, d_table),
                         [python, os.path.join(src, "bench", "compare_dbf.py"), d_table, export])
    rows.append((f"Python dbf module {version}", wall, peak, d_table))
else:
    rows.append(("Python dbf module: not installed (python3-dbf)", None, None, None))

# GDAL's ogr2ogr from a CSV view of the export.
if shutil.which("ogr2ogr"):
    version = subprocess.run(["ogr2ogr", "--version"], capture_output=True,
                             text=True).stdout.split(",")[0].replace("GDAL ", "")
    csv = os.path.join(work, "invoices.csv")
    prep_wall, prep_peak = measure(lambda: None, [python, os.path.join(src, "bench", "compare_csv.py"),
                                                  template, export, csv])
    o_table = os.path.join(work, "ogr2ogr.dbf")

    def fresh_o():
        if os.path.exists(o_table):
            os.remove(o_table)
    wall, peak = measure(fresh_o, ["ogr2ogr", "-f", "ESRI Shapefile", o_table, csv])
    rows.append(("  CSV view for ogr2ogr (Python csv)", prep_wall, prep_peak, None))
    rows.append((f"  ogr2ogr {version}, CSV to DBF", wall, peak, o_table))
    rows.append(("ogr2ogr with its CSV view", prep_wall + wall, max(prep_peak, peak), o_table))
else:
    rows.append(("ogr2ogr: not installed (gdal-bin)", None, None, None))

widths = [w for _, w in template_fields(template)]


def lstripped(record):
    """A record with every field's leading blanks moved behind its text."""
    out, at = bytearray(record[:1]), 1
    for w in widths:
        out += record[at:at + w].lstrip(b" ").ljust(w)
        at += w
    return bytes(out)


k_count, record_len, k_records = records(k_table)
assert k_count == 65535, k_count
base = rows[0][1]
print(f"export: {os.path.getsize(export) / 1e6:.1f} MB, 65535 invoices; "
      f"wall time best of {runs}, peak memory largest of {runs}")
print()
print(f"| {'tool':40} | {'wall s':>7} | {'x kestrand':>10} | {'peak MB':>7} | "
      f"{'records':>7} | {'same records as kestrand':38} |")
print(f"|{'-' * 42}|{'-' * 8}:|{'-' * 11}:|{'-' * 8}:|{'-' * 8}:|{'-' * 40}|")
for tool, wall, peak, table in rows:
    if wall is None:
        print(f"| {tool:40} | {'-':>7} | {'-':>10} | {'-':>7} | {'-':>7} | {'-':38} |")
        continue
    count, same = "", ""
    if table:
        n, rl, data = records(table)
        count = str(n)
        if n == k_count and rl == record_len:
            differ = [i for i in range(0, len(data), rl) if data[i:i + rl] != k_records[i:i + rl]]
            same = "yes" if not differ else f"no, {len(differ)} differ"
            if differ and all(data[i:i + rl] == lstripped(k_records[i:i + rl]) for i in differ):
                same += " (leading blanks lost)"
        else:
            same = "no"
    print(f"| {tool:40} | {wall:7.2f} | {wall / base:10.1f} | {peak / 1024:7.1f} | "
          f"{count:>7} | {same:38} |")
PY
