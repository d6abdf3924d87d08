# The largest conversions against their floor: reading the export and writing
# the table's bytes with one flush (cat EXPORT >/dev/null, then dd of as many
# bytes from /dev/zero with conv=fdatasync). 65,535 generated invoices (the
# most a table can count), customers and products, each converted with its
# key and output redirected; each conversion is timed right before its floor,
# and the ratios of the pairs are reported (median and spread): a ratio
# paired run by run holds on a machine whose speed drifts.
# Targets (INVOICES): CPU at most 1.5x the floor, wall at most 1.3x, peak
# memory under 10 MB. The benchmark reports; it does not fail on a target.
# Where valgrind is installed it also counts the conversion's instructions
# (callgrind), a figure that does not move with the machine's load.
# Usage: bash bench/convert.sh KESTRAND_BINARY SOURCE_DIR [RUNS]
runs=${3:-11}
. "$(dirname "$0")/largest-export.inc"
/usr/bin/python3 "$src/tools/make-exports" CUSTOMER 65535 > "$work/CUSTOMER.TXT"
/usr/bin/python3 "$src/tools/make-exports" PRODUCTS 65535 > "$work/PRODUCTS.TXT"

PYTHONPATH="$src/bench" /usr/bin/python3 - "$bin" "$work" "$runs" <<'PY'
import os, shutil, subprocess, sys

import paired

binary, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
RECORDS = 65535
TABLES = {"1": ("CUSTOMER", 257, 135), "2": ("PRODUCTS", 193, 83), "3": ("INVOICES", 2369, 1258)}
keys = os.path.join(work, "keys")


def fresh_table(key):
    name, _, _ = TABLES[key]
    shutil.copyfile(os.path.join(work, "template", name + ".DBF"), os.path.join(work, name + ".DBF"))
    with open(keys, "wb") as f:
        f.write(key.encode() + b"\x1b")
    # Nothing of an earlier run is left to write back while this one is timed.
    os.sync()


def convert(key):
    fresh_table(key)
    cpu, wall, status = paired.timed([binary], work, keys, os.path.join(work, "log"))
    assert status == 0, status
    name, header, record = TABLES[key]
    table = os.path.join(work, name + ".DBF")
    data = open(table, "rb").read(8)
    assert data[4] + 256 * data[5] == RECORDS, (name, data)
    assert os.path.getsize(table) == header + RECORDS * record, name
    return cpu, wall


def floor(key):
    """Reading the export and writing the records' bytes with one flush."""
    name, _, record = TABLES[key]
    os.sync()
    read_cpu, read_wall, _ = paired.timed(["cat", name + ".TXT"], work)
    write_cpu, write_wall, status = paired.timed(
        ["dd", "if=/dev/zero", "of=floor.out", "bs=64K", "iflag=count_bytes", f"count={RECORDS * record}",
         "conv=fdatasync", "status=none"], work)
    assert status == 0, status
    os.remove(os.path.join(work, "floor.out"))
    return read_cpu + write_cpu, read_wall + write_wall


print(f"export {os.path.getsize(os.path.join(work, 'INVOICES.TXT')) / 1e6:.1f} MB, {RECORDS} invoices; "
      f"table {(2369 + RECORDS * 1258) / 1e6:.1f} MB; CPU is the {paired.CPU_SOURCE}")
ratios = {}
for key, (name, _, _) in TABLES.items():
    pairs = []
    for _ in range(runs):
        pairs.append((convert(key), floor(key)))
    cpu = [c[0] / f[0] for c, f in pairs]
    wall = [c[1] / f[1] for c, f in pairs]
    fresh_table(key)
    peak = paired.peak_kb([binary], work, keys)
    ratios[name] = (cpu, wall, peak)
    med = paired.median
    print(f"{name:9} {med([c[0] for c, _ in pairs]):.3f} s CPU, {med([c[1] for c, _ in pairs]):.3f} s wall; "
          f"floor {med([f[0] for _, f in pairs]):.3f} s CPU, {med([f[1] for _, f in pairs]):.3f} s wall "
          f"(medians); peak {peak / 1024:.1f} MB")
    print(f"{'':9} ratio to the floor: CPU {paired.summary(cpu)}, wall {paired.summary(wall)}")

cpu, wall, peak = ratios["INVOICES"]
print(f"INVOICES targets: CPU {paired.median(cpu):.2f} x the floor (at most 1.5), "
      f"wall {paired.median(wall):.2f} x (at most 1.3), peak {peak / 1024:.1f} MB (under 10)")

if shutil.which("valgrind"):
    fresh_table("3")
    out = os.path.join(work, "callgrind.out")
    with open(keys, "rb") as stdin:
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary], cwd=work,
                              stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    total = [line for line in done.stderr.splitlines() if "Collected :" in line]
    if done.returncode == 0 and total:
        count = int(total[-1].split(":")[-1].replace(",", ""))
        size = os.path.getsize(os.path.join(work, "INVOICES.TXT"))
        print(f"INVOICES  {count:,} instructions in user space (callgrind), {count / size:.1f} per export byte")
    os.remove(out)
PY
