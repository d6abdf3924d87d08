# The largest INVOICES conversion: 65,535 generated invoices (the most a
# table can count) converted with key "3" and redirected output, against
# copying a file of the table's size. Targets: under 0.3 s wall time and
# under 10 MB peak memory.
# Usage: bash bench/convert.sh KESTRAND_BINARY SOURCE_DIR [RUNS]
runs=${3:-5}
. "$(dirname "$0")/largest-export.inc"

/usr/bin/python3 - "$bin" "$work" "$runs" <<'PY'
import os, shutil, subprocess, sys, time

binary, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
template = os.path.join(work, "template", "INVOICES.DBF")
table = os.path.join(work, "INVOICES.DBF")

def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start

peaks = []

def convert():
    # /usr/bin/time reports the program's own peak resident memory.
    with open(os.path.join(work, "keys"), "wb") as keys:
        keys.write(b"3\x1b")
    with open(os.path.join(work, "keys"), "rb") as stdin, open(os.path.join(work, "log"), "wb") as stdout:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", binary], cwd=work, stdin=stdin,
                              stdout=stdout, stderr=subprocess.PIPE, check=True)
    peaks.append(int(done.stderr.split()[-1]))

walls, copies = [], []
for _ in range(runs):
    shutil.copyfile(template, table)
    os.sync()
    walls.append(timed(convert))
    copy = os.path.join(work, "copy.DBF")
    copies.append(timed(lambda: subprocess.run(["cp", table, copy], check=True)))
    os.remove(copy)
peak_kb = max(peaks)

size = os.path.getsize(table)
count = open(table, "rb").read(8)
records = count[4] + 256 * count[5]
assert records == 65535, records
assert size == 2369 + 65535 * 1258, size
wall, copy = min(walls), min(copies)
print(f"export      {os.path.getsize(os.path.join(work, 'INVOICES.TXT')) / 1e6:8.1f} MB, 65535 invoices")
print(f"table       {size / 1e6:8.1f} MB, {records} records")
print(f"kestrand    {wall:8.3f} s wall (best of {runs}; median {sorted(walls)[len(walls) // 2]:.3f} s)   target < 0.300 s")
print(f"peak memory {peak_kb / 1024:8.1f} MB (largest of the runs)           target < 10 MB")
print(f"cp          {copy:8.3f} s for a file of the table's size")
print(f"ratio       {wall / copy:8.1f} x cp")
PY
