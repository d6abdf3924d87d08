"""Runs kestrand on a pseudo-terminal of our own, where the test sets any
window size, sends any signal, and reads every byte the program writes.

    pty_check.py BINARY CHECK...

CHECK is one of: sizes, signals, ignored, controls (needs tic), held. Prints one line per
failure and exits 1 if there was any.
"""
import errno
import fcntl
import os
import resource
import select
import signal
import struct
import sys
import tempfile
import termios
import time

BIN = os.path.abspath(sys.argv[1])
MENU_LAST = b"3 > CONVERT INVOICES FILE"
SHOW_CURSOR = b"\x1b[?25h"
HIDE_CURSOR = b"\x1b[?25l"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


class Run:
    """The program on a fresh pty of ROWS x COLUMNS, in directory WORKDIR."""

    def __init__(self, workdir, rows=25, columns=80, env=None, ignored=()):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.settings_before = termios.tcgetattr(self.slave)
        self.output = b""
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color"}
        environment.update(env or {})
        self.pid = os.fork()
        if self.pid == 0:  # the child: the pty is its controlling terminal
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.close(self.master)
                os.chdir(workdir)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                for sig in range(1, signal.NSIG):
                    if sig in (signal.SIGKILL, signal.SIGSTOP):
                        continue
                    try:
                        signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
                    except (OSError, ValueError):
                        pass
                signal.pthread_sigmask(signal.SIG_SETMASK, [])
                os.execve(BIN, [BIN], environment)
            finally:
                os._exit(127)
        self.status = None

    def read_some(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError as e:
            if e.errno == errno.EIO:  # the program's side is closed
                return False
            raise
        self.output += data
        return bool(data)

    def wait_for_output(self, text, seconds=20):
        deadline = time.monotonic() + seconds
        while text not in self.output:
            if time.monotonic() > deadline:
                return False
            self.read_some(0.05)
        return True

    def poll_exit(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def wait_for_exit(self, seconds=20):
        deadline = time.monotonic() + seconds
        while not self.poll_exit():
            if time.monotonic() > deadline:
                return False
            self.read_some(0.05)
        # What the program wrote last reaches this side of the pty a moment
        # after it ended (the pty hands it on asynchronously): read until a
        # short quiet.
        while self.read_some(0.2):
            pass
        return True

    def send(self, data):
        os.write(self.master, data)

    def peak_memory_kb(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return -1

    def settings_now(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if not self.poll_exit():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.slave)


def cursor_shown_last(output):
    return output.rfind(SHOW_CURSOR) > output.rfind(HIDE_CURSOR)


def sanitized():
    with open(BIN, "rb") as f:
        return b"__asan_init" in f.read()


# A terminal reporting an absurd size: the program comes up, draws the menu
# in the top-left part, stays small, and Escape ends it.
def check_sizes(workdir):
    for rows, columns in ((65535, 65535), (40000, 60000), (10000, 10000), (25, 80)):
        name = "%dx%d" % (rows, columns)
        run = Run(workdir, rows, columns)
        try:
            check(run.wait_for_output(MENU_LAST), name + ": the menu")
            check(b"\x1b[8;1H1 > CONVERT CUSTOMER FILE" in run.output, name + ": the menu at row 8")
            if not sanitized():  # the sanitizers' shadow memory is not the program's
                peak = run.peak_memory_kb()
                print("%s: peak memory %d kB" % (name, peak))
                check(0 < peak < 10 * 1024, "%s: peak memory %d kB, not under 10 MB" % (name, peak))
            run.send(b"\x1b")
            check(run.wait_for_exit(), name + ": the end after Escape")
            check(run.status is not None and os.WIFEXITED(run.status) and os.WEXITSTATUS(run.status) == 0,
                  "%s: exit status %r" % (name, run.status))
        finally:
            run.close()


def ending_signals():
    names = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1",
             "SIGSEGV", "SIGUSR2", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGXCPU", "SIGVTALRM", "SIGPROF",
             "SIGIO", "SIGPWR", "SIGSYS"]
    sigs = [(n, getattr(signal, n)) for n in names if hasattr(signal, n)]
    sigs += [("SIGRTMIN", signal.SIGRTMIN), ("SIGRTMIN+1", signal.SIGRTMIN + 1), ("SIGRTMAX", signal.SIGRTMAX)]
    return sigs


# Every signal whose default action ends the process: the program gives the
# terminal its settings back, shows the cursor and ends by that signal.
def check_signals(workdir):
    for name, sig in ending_signals():
        run = Run(workdir)
        try:
            if not run.wait_for_output(MENU_LAST):
                check(False, name + ": the menu")
                continue
            check(run.settings_now() != run.settings_before, name + ": raw while it runs")
            os.kill(run.pid, sig)
            if not run.wait_for_exit():
                check(False, name + ": the program did not end")
                continue
            check(os.WIFSIGNALED(run.status) and os.WTERMSIG(run.status) == sig,
                  "%s: ended with status %r" % (name, run.status))
            check(run.settings_now() == run.settings_before, name + ": the terminal's settings came back")
            check(cursor_shown_last(run.output), name + ": the cursor is shown")
        finally:
            run.close()


# A signal ignored when the program starts stays ignored: the program goes on
# and still ends by Escape.
def check_ignored(workdir):
    for name in ("SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGUSR1", "SIGALRM"):
        sig = getattr(signal, name)
        run = Run(workdir, ignored=(sig,))
        try:
            check(run.wait_for_output(MENU_LAST), name + " ignored: the menu")
            os.kill(run.pid, sig)
            # Delivered, if at all, before the program reads the key sent after it.
            run.send(b"x\x1b")
            check(run.wait_for_exit(), name + " ignored: the end after Escape")
            check(run.status is not None and os.WIFEXITED(run.status) and os.WEXITSTATUS(run.status) == 0,
                  "%s ignored: exit status %r" % (name, run.status))
            check(run.settings_now() == run.settings_before, name + " ignored: the terminal's settings came back")
        finally:
            run.close()


VT52_ENTRY = r"""kestrand-vt52|a terminal addressed as the VT52 is,
	cols#80, lines#24,
	bel=^G, clear=\EH\EJ, cr=\r, cup=\EY%p1%' '%+%c%p2%' '%+%c,
	ed=\EJ, el=\EK, home=\EH, ind=\n,
"""


# A terminal whose entry places the cursor otherwise than ECMA-48 (as the
# VT52 does) is drawn with its own strings: no CSI sequence reaches it, at
# the menu, at the end, or when a signal ends the program.
def check_controls(workdir):
    import subprocess
    with open(os.path.join(workdir, "entries.src"), "w") as f:
        f.write(VT52_ENTRY)
    terminfo = os.path.join(workdir, "ti")
    compiled = subprocess.run(["tic", "-x", "-o", terminfo, os.path.join(workdir, "entries.src")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if compiled.returncode != 0:
        print("tic cannot compile terminfo entries here: controls not checked")
        return
    env = {"TERMINFO": terminfo, "TERM": "kestrand-vt52"}
    for how in ("Escape", "SIGTERM"):
        run = Run(workdir, env=env)
        try:
            check(run.wait_for_output(b"\x1bY+ 3 > CONVERT INVOICES FILE"), "VT52 (%s): the menu at row 12" % how)
            check(b"\x1bY' 1 > CONVERT CUSTOMER FILE" in run.output, "VT52 (%s): the menu at row 8" % how)
            if how == "Escape":
                run.send(b"\x1b")
            else:
                os.kill(run.pid, signal.SIGTERM)
            check(run.wait_for_exit(), "VT52 (%s): the end" % how)
            check(run.output.endswith(b"\x1bY, "), "VT52 (%s): the cursor left under the menu" % how)
            check(b"\x1b[" not in run.output, "VT52 (%s): an ECMA-48 sequence was written: %r" % (how, run.output))
            check(run.settings_now() == run.settings_before, "VT52 (%s): the terminal's settings came back" % how)
        finally:
            run.close()


# The lines on standard error when it is the screen's terminal: held while
# the screen is drawn and written once the terminal is given back, also when
# a signal ends the program.
def check_held_lines(workdir):
    line = b"kestrand: CUSTOMER: CUSTOMER.TXT: cannot open"
    run = Run(workdir)
    try:
        check(run.wait_for_output(MENU_LAST), "held lines: the menu")
        run.send(b"1")  # no export: the fatal report and its end prompt
        check(run.wait_for_output(b"Hit any key to return to system"), "held lines: the end prompt")
        check(line not in run.output, "held lines: the line was written while the screen was drawn")
        os.kill(run.pid, signal.SIGTERM)
        check(run.wait_for_exit(), "held lines: the program did not end on SIGTERM")
        check(line in run.output.split(b"Hit any key to return to system")[-1],
              "held lines: SIGTERM lost the line held for the end")
    finally:
        run.close()


CHECKS = {"sizes": check_sizes, "signals": check_signals, "ignored": check_ignored, "controls": check_controls,
          "held": check_held_lines}

if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as workdir:
        for check_name in sys.argv[2:]:
            CHECKS[check_name](workdir)
    sys.exit(1 if failures else 0)
