"""Timing of whole programs for the shell benchmarks, paired run by run.

The machines these run on drift: the same binary's times move by half
between runs, and other work on a shared machine comes and goes. A ratio
of two commands timed one right after the other moves far less, so the
benchmarks time each pair in turn and report the median of the ratios and
their spread.

CPU time is the kernel's task clock (perf stat) where perf can count it,
else the children's own accounting (user + system time from wait4). Wall
time is perf's elapsed time, or the parent's clock around the child.
"""

import os
import shutil
import subprocess
import tempfile
import time

_PERF = shutil.which("perf")


def _perf_counts():
    """True when perf stat can count the task clock here."""
    if _PERF is None:
        return False
    try:
        done = subprocess.run([_PERF, "stat", "-e", "task-clock", "true"], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0 and b"task-clock" in done.stderr


PERF = _perf_counts()
CPU_SOURCE = "task clock (perf stat)" if PERF else "user + system time (wait4)"


def timed(args, cwd, stdin_path=None, stdout_path=os.devnull):
    """Runs `args` in `cwd`; returns (cpu seconds, wall seconds, exit status)."""
    with open(stdin_path or os.devnull, "rb") as stdin, open(stdout_path, "wb") as stdout:
        if PERF:
            with tempfile.NamedTemporaryFile("r", suffix=".perf") as report:
                start = time.perf_counter()
                child = subprocess.Popen([_PERF, "stat", "-e", "task-clock", "-o", report.name, "--"] + list(args),
                                         cwd=cwd, stdin=stdin, stdout=stdout, env=dict(os.environ, LC_ALL="C"))
                _, status, _ = os.wait4(child.pid, 0)
                outer = time.perf_counter() - start
                cpu, wall = _read_perf(report.read())
            return cpu, wall if wall is not None else outer, os.waitstatus_to_exitcode(status)
        start = time.perf_counter()
        child = subprocess.Popen(list(args), cwd=cwd, stdin=stdin, stdout=stdout)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        return usage.ru_utime + usage.ru_stime, wall, os.waitstatus_to_exitcode(status)


def _read_perf(text):
    cpu = wall = None
    for line in text.splitlines():
        words = line.split()
        if len(words) >= 3 and words[1] == "msec" and words[2] == "task-clock":
            cpu = float(words[0].replace(",", "")) / 1000
        elif len(words) >= 4 and words[1:4] == ["seconds", "time", "elapsed"]:
            wall = float(words[0].replace(",", ""))
    if cpu is None:
        raise RuntimeError("perf stat printed no task clock:\n" + text)
    return cpu, wall


def peak_kb(args, cwd, stdin_path=None):
    """The program's own peak resident memory in kB (/usr/bin/time, which
    reports its child's and not the Python it was forked from)."""
    with tempfile.NamedTemporaryFile("r", suffix=".peak") as peak, open(stdin_path or os.devnull, "rb") as stdin:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + list(args), cwd=cwd, stdin=stdin,
                       stdout=subprocess.DEVNULL, check=True)
        return int(peak.read().split()[-1])


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def summary(ratios):
    """'median 1.23 x (1.10-1.41 over 11 runs)': the median and the lowest
    and highest ratio."""
    return f"median {median(ratios):.2f} x ({min(ratios):.2f}-{max(ratios):.2f} over {len(ratios)} runs)"
