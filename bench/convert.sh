# The largest conversions, side by side in one run with copying a file of the
# table's size: 65,535 generated invoices (the most a table can count),
# customers and products, each converted with its key and output redirected.
# Every conversion flushes its table before and after storing the count, so
# the copy is flushed too (cp, then sync --data on the copy).
# Targets (INVOICES): wall time at most 3x the flushed copy, CPU time (user +
# sys) at most 0.08 s, peak memory under 10 MB.
# Usage: bash bench/convert.sh KESTRAND_BINARY SOURCE_DIR [RUNS]
runs=${3:-5}
. "$(dirname "$0")/largest-export.inc"
/usr/bin/python3 "$src/tools/make-exports" CUSTOMER 65535 > "$work/CUSTOMER.TXT"
/usr/bin/python3 "$src/tools/make-exports" PRODUCTS 65535 > "$work/PRODUCTS.TXT"

/usr/bin/python3 - "$bin" "$work" "$runs" <<'PY'
import os, shutil, subprocess, sys, time

binary, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
TABLES = {"1": ("CUSTOMER", 257, 135), "2": ("PRODUCTS", 193, 83), "3": ("INVOICES", 2369, 1258)}


def convert(key):
    """One conversion: wall seconds, CPU seconds and peak kB of the program."""
    name, header, record = TABLES[key]
    table = os.path.join(work, name + ".DBF")
    shutil.copyfile(os.path.join(work, "template", name + ".DBF"), table)
    os.sync()
    with open(os.path.join(work, "keys"), "wb") as keys:
        keys.write(key.encode() + b"\x1b")
    with open(os.path.join(work, "keys"), "rb") as stdin, open(os.path.join(work, "log"), "wb") as stdout:
        start = time.perf_counter()
        # /usr/bin/time reports the program's own peak memory (the child's
        # rusage would count the Python it was forked from).
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "peak"), binary],
                                 cwd=work, stdin=stdin, stdout=stdout)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    assert os.waitstatus_to_exitcode(status) == 0, status
    data = open(table, "rb").read(8)
    assert data[4] + 256 * data[5] == 65535, (name, data)
    assert os.path.getsize(table) == header + 65535 * record, name
    peak = int(open(os.path.join(work, "peak")).read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak


def flushed_copy(name):
    table = os.path.join(work, name + ".DBF")
    copy = os.path.join(work, "copy.DBF")
    os.sync()
    start = time.perf_counter()
    subprocess.run(["cp", table, copy], check=True)
    subprocess.run(["sync", "--data", copy], check=True)
    took = time.perf_counter() - start
    os.remove(copy)
    return took


results = {}
for key, (name, _, _) in TABLES.items():
    walls, cpus, peaks, copies = [], [], [], []
    for _ in range(runs):
        wall, cpu, peak = convert(key)
        walls.append(wall)
        cpus.append(cpu)
        peaks.append(peak)
        copies.append(flushed_copy(name))
    results[name] = (sorted(walls), min(cpus), max(peaks), sorted(copies))

size = os.path.getsize(os.path.join(work, "INVOICES.DBF"))
print(f"export      {os.path.getsize(os.path.join(work, 'INVOICES.TXT')) / 1e6:8.1f} MB, 65535 invoices; "
      f"table {size / 1e6:.1f} MB")
for name, (walls, cpu, peak, copies) in results.items():
    wall, copy = walls[0], copies[0]
    print(f"{name:9} {wall:7.3f} s wall (best of {runs}; median {walls[len(walls) // 2]:.3f} s), "
          f"{cpu:.3f} s CPU, {peak / 1024:.1f} MB peak; cp + flush {copy:.3f} s; ratio {wall / copy:.1f} x")
walls, cpu, peak, copies = results["INVOICES"]
print(f"INVOICES targets: ratio {walls[0] / copies[0]:.1f} x cp + flush (at most 3), "
      f"CPU {cpu:.3f} s (at most 0.080), peak {peak / 1024:.1f} MB (under 10)")
PY
