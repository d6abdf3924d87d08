# kestrand --check on the largest invoice export (65,535 generated invoices)
# against converting it. The dry run runs the conversion itself, with every
# write kept in memory, and reads the export with the same reader; the
# conversion also writes and flushes 82 MB. Each dry run is timed right
# before a conversion, and the ratios of the pairs are reported (median and
# spread). Target: under half of the conversion's time, in bounded memory
# (under 10 MB). The benchmark reports; it does not fail on a target.
# Usage: bash bench/check.sh KESTRAND_BINARY SOURCE_DIR [RUNS]
runs=${3:-11}
. "$(dirname "$0")/largest-export.inc"
cp "$work/template/INVOICES.DBF" "$work/"

PYTHONPATH="$src/bench" /usr/bin/python3 - "$bin" "$work" "$runs" <<'PY'
import os, shutil, sys

import paired

binary, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
keys = os.path.join(work, "keys")
log = os.path.join(work, "log")


def fresh_table():
    shutil.copyfile(os.path.join(work, "template", "INVOICES.DBF"), os.path.join(work, "INVOICES.DBF"))
    os.sync()


checks, converts = [], []
for _ in range(runs):
    fresh_table()
    with open(keys, "wb") as f:
        f.write(b"")
    checks.append(paired.timed([binary, "--check"], work, keys, log))
    assert checks[-1][2] == 0, checks[-1]
    with open(keys, "wb") as f:
        f.write(b"3\x1b")
    converts.append(paired.timed([binary], work, keys, log))
    assert converts[-1][2] == 0, converts[-1]
fresh_table()
peak = paired.peak_kb([binary, "--check"], work)
med = paired.median
print(f"--check     {med([c[0] for c in checks]):.3f} s CPU, {med([c[1] for c in checks]):.3f} s wall (medians of {runs}), "
      f"{peak / 1024:.1f} MB peak; CPU is the {paired.CPU_SOURCE}")
print(f"conversion  {med([c[0] for c in converts]):.3f} s CPU, {med([c[1] for c in converts]):.3f} s wall")
print(f"ratio to the conversion: CPU {paired.summary([c[0] / v[0] for c, v in zip(checks, converts)])}, "
      f"wall {paired.summary([c[1] / v[1] for c, v in zip(checks, converts)])} (target: under 0.5)")
PY
