# kestrand --check on the largest invoice export (65,535 generated invoices)
# against converting it: the dry run reads the same export with the same
# reader, so it should take about as long as the conversion's reading.
# Target: within the conversion's time, in bounded memory (under 10 MB).
# Usage: bash bench/check.sh KESTRAND_BINARY SOURCE_DIR [RUNS]
runs=${3:-5}
. "$(dirname "$0")/largest-export.inc"
cp "$work/template/INVOICES.DBF" "$work/"

/usr/bin/python3 - "$bin" "$work" "$runs" <<'PY'
import os, shutil, subprocess, sys, time

binary, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])


def timed(args, keys=b""):
    with open(os.path.join(work, "keys"), "wb") as f:
        f.write(keys)
    with open(os.path.join(work, "keys"), "rb") as stdin, open(os.path.join(work, "log"), "wb") as stdout:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "peak"), binary] + args,
                                 cwd=work, stdin=stdin, stdout=stdout)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    peak = int(open(os.path.join(work, "peak")).read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak, os.waitstatus_to_exitcode(status)


checks, converts = [], []
for _ in range(runs):
    checks.append(timed(["--check"]))
    assert checks[-1][3] == 0, checks[-1]
    shutil.copyfile(os.path.join(work, "template", "INVOICES.DBF"), os.path.join(work, "INVOICES.DBF"))
    converts.append(timed([], b"3\x1b"))
    shutil.copyfile(os.path.join(work, "template", "INVOICES.DBF"), os.path.join(work, "INVOICES.DBF"))
check, convert = min(checks), min(converts)
print(f"--check     {check[0]:7.3f} s wall (best of {runs}), {min(c[1] for c in checks):.3f} s CPU, "
      f"{max(c[2] for c in checks) / 1024:.1f} MB peak")
print(f"conversion  {convert[0]:7.3f} s wall (best of {runs}), {min(c[1] for c in converts):.3f} s CPU")
print(f"ratio       {check[0] / convert[0]:7.2f} x the conversion")
PY
