"""Runs kestrand on a pseudo-terminal of our own, where the test sets any
window size, sends any signal, and reads every byte the program writes.

    pty_check.py BINARY SOURCE_DIR CHECK...

CHECK is one of: sizes, signals, ignored, controls (needs tic), held,
suspended, empty_read, piped, paste, second_signal, full_error_pipe, escape.
Prints one line per failure and exits 1 if there was any.
"""
import array
import errno
import fcntl
import os
import resource
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

BIN = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])
MENU_LAST = b"3 > CONVERT INVOICES FILE"
END_PROMPT = b"Hit any key to return to system"
SHOW_CURSOR = b"\x1b[?25h"
HIDE_CURSOR = b"\x1b[?25l"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


class Run:
    """The program on a fresh pty of ROWS x COLUMNS, in directory WORKDIR."""

    def __init__(self, workdir, rows=25, columns=80, env=None, ignored=(), stdin=None, stderr=None, limits=()):
        """stdin, stderr: descriptors the program gets in place of the pty;
        limits: (resource, value) pairs set before it starts."""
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
                if stdin is not None:
                    os.dup2(stdin, 0)
                if stderr is not None:
                    os.dup2(stderr, 2)
                os.close(self.master)
                os.chdir(workdir)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                for which, value in limits:
                    resource.setrlimit(which, (value, value))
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
        return self.wait_until(lambda: text in self.output, seconds)

    def poll_exit(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def wait_for_exit(self, seconds=20):
        if not self.wait_until(self.poll_exit, seconds):
            return False
        # What the program wrote last reaches this side of the pty a moment
        # after it ended (the pty hands it on asynchronously): read until a
        # short quiet.
        while self.read_some(0.2):
            pass
        return True

    def send(self, data):
        os.write(self.master, data)

    def end_with_escape(self, what):
        """Escape ends the program, with status 0."""
        self.send(b"\x1b")
        check(self.wait_for_exit() and self.exited_with(0), "%s: the end after Escape (%r)" % (what, self.status))

    def wait_until(self, condition, seconds=20):
        """Reads what the program writes until `condition()` holds: the one
        wait of these checks, bounded by `seconds`. `condition` may do a step
        of work of its own each time it is asked."""
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                return False
            self.read_some(0.02)
        return True

    def wait_for_output_after(self, mark, text, seconds=20):
        """Waits until `text` comes in what the program writes after byte `mark`."""
        return self.wait_until(lambda: text in self.output[mark:], seconds)

    def proc(self, name):
        try:
            with open("/proc/%d/%s" % (self.pid, name)) as f:
                return f.read()
        except OSError:
            return ""

    def sleeping_in(self, function):
        """The program sleeps in the kernel function named (in part)
        `function`; where the system does not tell the function, sleeping."""
        fields = self.proc("stat").rsplit(")", 1)[-1].split()
        wchan = self.proc("wchan")
        return bool(fields) and fields[0] == "S" and (function in wchan or wchan in ("", "0"))

    def blocks_signal(self, sig):
        for line in self.proc("status").splitlines():
            if line.startswith("SigBlk:"):
                return bool(int(line.split()[1], 16) & (1 << (sig - 1)))
        return False

    def exited_with(self, code):
        return self.status is not None and os.WIFEXITED(self.status) and os.WEXITSTATUS(self.status) == code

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
kestrand-long|control strings longer than any fixed buffer,
	cols#80, lines#24,
	bel=^G, clear=\E[H\E[2J, cr=\r, ed=\E[J, el=\E[K, ind=\n,
	civis=\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[?1c,
	cnorm=\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[?0c,
	cup=\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[0m\E[%i%p1%d;%p2%dH,
"""
LONG_PREFIX = b"\x1b[0m" * 8
LONG_HIDE = b"\x1b[0m" * 16 + b"\x1b[?1c"
LONG_SHOW = b"\x1b[0m" * 16 + b"\x1b[?0c"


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
            check(run.output.endswith(b"\x1bY, "),
                  "VT52 (%s): the cursor left under the menu: %r" % (how, run.output[-80:]))
            check(b"\x1b[" not in run.output, "VT52 (%s): an ECMA-48 sequence was written: %r" % (how, run.output))
            check(run.settings_now() == run.settings_before, "VT52 (%s): the terminal's settings came back" % how)
        finally:
            run.close()

    # Control strings of any length: the cursor is hidden and shown, and left
    # under the screen's text at the end (by Escape or by a signal; the
    # message at row 20 is the lowest), by the entry's own strings, however
    # long.
    env = {"TERMINFO": terminfo, "TERM": "kestrand-long"}
    for how in ("Escape", "SIGTERM"):
        run = Run(fresh_examples(workdir, "long-" + how), env=env)
        try:
            check(run.wait_for_output(LONG_PREFIX + b"\x1b[12;1H3 > CONVERT INVOICES FILE"),
                  "long strings (%s): the menu" % how)
            check(run.output.startswith(LONG_HIDE), "long strings (%s): the cursor was not hidden" % how)
            run.send(b"2")
            check(run.wait_for_output(LONG_PREFIX + b"\x1b[20;1HPRODUCTS FILE CONVERTED"),
                  "long strings (%s): the message" % how)
            if how == "Escape":
                run.send(b"\x1b")
            else:
                os.kill(run.pid, signal.SIGTERM)
            check(run.wait_for_exit(), "long strings (%s): the end" % how)
            check(run.output.endswith(LONG_PREFIX + b"\x1b[21;1H" + LONG_SHOW),
                  "long strings (%s): the cursor not left under the screen and shown: %r" % (how, run.output[-120:]))
        finally:
            run.close()

    # An entry that is a FIFO (in the directory TERMINFO names, in
    # ~/.terminfo or in one TERMINFO_DIRS names) is skipped as a missing one
    # is: the program comes up with the system's entry of that name, without
    # waiting for a writer.
    fifos = os.path.join(workdir, "fifos")
    os.makedirs(os.path.join(fifos, "x"))
    os.mkfifo(os.path.join(fifos, "x", "xterm-256color"))
    home = os.path.join(workdir, "home")
    os.makedirs(os.path.join(home, ".terminfo"))
    os.symlink(os.path.join(fifos, "x"), os.path.join(home, ".terminfo", "x"))
    for where, env in (("TERMINFO", {"TERMINFO": fifos}), ("~/.terminfo", {"HOME": home}),
                       ("TERMINFO_DIRS", {"TERMINFO_DIRS": fifos + ":"})):
        run = Run(workdir, env=env)
        try:
            check(run.wait_for_output(b"\x1b[12;1H" + MENU_LAST, seconds=10), "a FIFO entry in %s: the menu" % where)
            run.end_with_escape("a FIFO entry in %s" % where)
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


def fresh_examples(workdir, name):
    """A copy of the bundled examples in a directory of its own."""
    path = os.path.join(workdir, name)
    shutil.copytree(os.path.join(SOURCE, "examples"), path)
    return path


def stored_count(path):
    with open(path, "rb") as f:
        header = f.read(6)
    return header[4] + 256 * header[5]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


# A terminal whose file description another program made non-blocking, with
# its output suspended for a moment (the terminal is busy, or another program
# called tcflow): the frame that cannot be written at once is written when
# the terminal takes output again, not dropped.
def check_suspended(workdir):
    work = fresh_examples(workdir, "suspended")
    run = Run(work)
    try:
        check(run.wait_for_output(MENU_LAST), "suspended: the menu")
        os.set_blocking(run.slave, False)  # the program's description too
        termios.tcflow(run.slave, termios.TCOOFF)
        run.send(b"2")
        table = os.path.join(work, "PRODUCTS.DBF")
        check(run.wait_until(lambda: stored_count(table) == 15), "suspended: PRODUCTS converted")
        time.sleep(0.2)  # the program meets the suspended terminal with its message
        termios.tcflow(run.slave, termios.TCOON)
        check(run.wait_for_output(b"PRODUCTS FILE CONVERTED"), "suspended: the completion message was lost")
        run.end_with_escape("suspended")
    finally:
        run.close()


# Another program on the terminal (a pager reading /dev/tty) puts it in line
# mode for a moment, and an end-of-file character makes the program's read
# return nothing: that is no hang-up, and the program goes on reading keys.
def check_empty_read(workdir):
    work = fresh_examples(workdir, "empty_read")
    run = Run(work)
    try:
        check(run.wait_for_output(MENU_LAST), "empty read: the menu")
        raw = termios.tcgetattr(run.slave)
        line_mode = termios.tcgetattr(run.slave)
        line_mode[3] |= termios.ICANON
        line_mode[6][termios.VEOF] = b"\x04"
        termios.tcsetattr(run.slave, termios.TCSANOW, line_mode)
        run.send(b"\x04")
        ended = run.wait_until(run.poll_exit, seconds=1)
        check(not ended, "empty read: the program ended (%r)" % run.status)
        if ended:
            return
        termios.tcsetattr(run.slave, termios.TCSANOW, raw)
        run.send(b"2")
        check(run.wait_for_output(b"PRODUCTS FILE CONVERTED"), "empty read: keys are read afterwards")
        run.end_with_escape("empty read")
    finally:
        run.close()


# The screen on the terminal, the keys from a pipe that stays silent: a
# resize and a continue still repaint the screen.
def check_piped(workdir):
    keys_out, keys_in = os.pipe()
    run = Run(fresh_examples(workdir, "piped"), stdin=keys_out)
    os.close(keys_out)
    try:
        check(run.wait_for_output(MENU_LAST), "piped keys: the menu")
        mark = len(run.output)
        fcntl.ioctl(run.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        check(run.wait_for_output_after(mark, MENU_LAST, seconds=10), "piped keys: no repaint after a resize")
        mark = len(run.output)
        os.kill(run.pid, signal.SIGCONT)
        check(run.wait_for_output_after(mark, MENU_LAST, seconds=10), "piped keys: no repaint after a continue")
        os.write(keys_in, b"2")
        check(run.wait_for_output(b"PRODUCTS FILE CONVERTED"), "piped keys: a key from the pipe")
        os.close(keys_in)
        keys_in = -1
        check(run.wait_for_exit() and run.exited_with(0), "piped keys: the end of the pipe ends it (%r)" % run.status)
    finally:
        if keys_in >= 0:
            os.close(keys_in)
        run.close()


# A paste of 6 MB at the menu, under a 100 MB address-space limit: the keys
# past the type-ahead bound are dropped, the program stays small, and keys
# typed afterwards are read.
def check_paste(workdir):
    if sanitized():  # the sanitizers reserve far more address space than the limit
        print("paste: not checked under the sanitizers")
        return
    run = Run(fresh_examples(workdir, "paste"), limits=[(resource.RLIMIT_AS, 100 * 1024 * 1024)])
    try:
        if not run.wait_for_output(MENU_LAST):
            check(False, "paste: the menu")
            return
        paste = b"x" * (6 * 1024 * 1024)
        os.set_blocking(run.master, False)
        sent = 0

        def pasted():
            nonlocal sent
            _, writable, _ = select.select([], [run.master], [], 0.05)
            if writable:
                try:
                    sent += os.write(run.master, paste[sent:sent + 65536])
                except BlockingIOError:
                    pass
            return sent == len(paste) or run.poll_exit()

        run.wait_until(pasted, 60)
        os.set_blocking(run.master, True)
        check(sent == len(paste), "paste: %d of %d bytes taken (status %r)" % (sent, len(paste), run.status))
        # Idle again: every key that waited has been taken.
        check(run.wait_until(lambda: run.poll_exit() or run.sleeping_in("poll")), "paste: the keys were not taken")
        if run.poll_exit():
            check(False, "paste: the program ended (%r): %r" % (run.status, run.output[-200:]))
            return
        peak = run.peak_memory_kb()
        print("paste of 6 MB: peak memory %d kB" % peak)
        check(0 < peak < 10 * 1024, "paste: peak memory %d kB, not under 10 MB" % peak)
        run.send(b"2")
        check(run.wait_for_output(b"PRODUCTS FILE CONVERTED"), "paste: a key typed afterwards")
        run.end_with_escape("paste")
    finally:
        run.close()


# A second ending signal while the first one's handler gives the terminal
# back (held up here by suspended output): the program ends by the first
# signal, with the held line written once.
def check_second_signal(workdir):
    work = os.path.join(workdir, "second_signal")
    os.mkdir(work)
    line = b"kestrand: CUSTOMER: CUSTOMER.TXT: cannot open"
    run = Run(work)
    try:
        check(run.wait_for_output(MENU_LAST), "second signal: the menu")
        run.send(b"1")  # no export: a fatal report and its end prompt, the line held
        check(run.wait_for_output(END_PROMPT), "second signal: the end prompt")
        termios.tcflow(run.slave, termios.TCOOFF)
        os.kill(run.pid, signal.SIGTERM)
        check(run.wait_until(lambda: run.blocks_signal(signal.SIGTERM)), "second signal: SIGTERM's handler")
        os.kill(run.pid, signal.SIGINT)
        time.sleep(0.2)
        termios.tcflow(run.slave, termios.TCOON)
        check(run.wait_for_exit(), "second signal: the program did not end")
        check(run.status is not None and os.WIFSIGNALED(run.status) and os.WTERMSIG(run.status) == signal.SIGTERM,
              "second signal: ended with status %r, not by SIGTERM" % run.status)
        after = run.output.split(END_PROMPT)[-1]
        check(after.count(line) == 1, "second signal: the held line written %d times" % after.count(line))
        check(run.settings_now() == run.settings_before, "second signal: the terminal's settings came back")
        check(cursor_shown_last(run.output), "second signal: the cursor is shown")
    finally:
        run.close()


# Standard error a pipe that another program made non-blocking and that is
# full for the moment: the line of a failure is written once the pipe has
# room, not dropped.
def check_full_error_pipe(workdir):
    work = os.path.join(workdir, "full_error_pipe")
    os.mkdir(work)
    errors_out, errors_in = os.pipe()
    os.set_blocking(errors_in, False)
    filled = 0
    try:
        while True:
            filled += os.write(errors_in, b"f" * 4096)
    except BlockingIOError:
        pass
    run = Run(work, stderr=errors_in)
    os.close(errors_in)
    try:
        check(run.wait_for_output(MENU_LAST), "full error pipe: the menu")
        run.send(b"1")  # no export: the line goes to standard error at once
        time.sleep(0.3)
        errors = b""

        def line_read():
            nonlocal errors
            ready, _, _ = select.select([errors_out], [], [], 0.05)
            if ready:
                errors += os.read(errors_out, 65536)
            return b"\n" in errors[filled:]

        run.wait_until(line_read)
        check(errors[filled:].startswith(b"kestrand: CUSTOMER: CUSTOMER.TXT: cannot open"),
              "full error pipe: the line was lost: %r" % errors[filled:])
        check(run.wait_for_output(END_PROMPT), "full error pipe: the end prompt")
        time.sleep(0.5)  # past the prompt's pause, which drops the keys typed before it
        run.send(b"x")
        check(run.wait_for_exit() and run.exited_with(1), "full error pipe: exit status %r" % run.status)
    finally:
        os.close(errors_out)
        run.close()


# Keys typed while a conversion runs (INVOICES, its export fed record by
# record through a FIFO) are read as they come. In a first conversion Alt+2,
# F10 and Alt+1, each sent as one, stay one key each (none ends the program
# or converts). In a second, Escape and a 2 typed seconds after it are
# Escape and 2, and Escape ends the program once the conversion has ended.
def check_escape(workdir):
    work = fresh_examples(workdir, "escape")
    records = read_file(os.path.join(work, "INVOICES.TXT")).split(b"\r\n")
    export = os.path.join(work, "INVOICES.TXT")
    os.remove(export)
    os.mkfifo(export)
    before = {name: read_file(os.path.join(work, name)) for name in ("CUSTOMER.DBF", "PRODUCTS.DBF")}
    run = Run(work)
    feed = -1

    def open_export():
        opened = -1

        def reader_there():
            nonlocal opened
            try:
                opened = os.open(export, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:  # no reader yet
                    raise
                return False
            os.set_blocking(opened, True)
            return True

        run.wait_until(reader_there)
        return opened

    def send_record(n):
        os.write(feed, records[n] + b"\r\n")
        # Taken, and the program waits for the next record.
        check(run.wait_until(lambda: read_queue(feed) == 0 and run.sleeping_in("pipe")),
              "escape: record %d was not taken" % n)

    try:
        check(run.wait_for_output(MENU_LAST), "escape: the menu")
        run.send(b"3")
        feed = open_export()
        if feed < 0:
            check(False, "escape: the conversion did not open its export")
            return
        send_record(0)
        run.send(b"\x1b2")  # Alt+2
        run.send(b"\x1b[21~")  # F10
        run.send(b"\x1b1")  # Alt+1
        time.sleep(0.1)
        send_record(1)
        os.close(feed)
        feed = -1
        check(run.wait_for_output(b"INVOICES FILE CONVERTED"), "escape: the first conversion's end")
        check(not run.wait_until(run.poll_exit, seconds=0.5), "escape: a key sent as one ended the program")

        run.send(b"3")
        feed = open_export()
        if feed < 0:
            check(False, "escape: the second conversion did not open its export")
            return
        send_record(2)
        run.send(b"\x1b")
        time.sleep(0.1)
        send_record(3)
        time.sleep(0.3)
        send_record(4)
        time.sleep(0.3)
        send_record(5)
        run.send(b"2")
        time.sleep(0.1)
        send_record(6)
        os.close(feed)
        feed = -1
        table = os.path.join(work, "INVOICES.DBF")
        check(run.wait_until(lambda: stored_count(table) == 7), "escape: the second conversion's count")
        check(run.wait_for_exit(seconds=10) and run.exited_with(0),
              "escape: Escape typed during the conversion did not end the program (%r)" % run.status)
        for name, bytes_before in before.items():
            check(read_file(os.path.join(work, name)) == bytes_before, "escape: %s changed" % name)
    finally:
        if feed >= 0:
            os.close(feed)
        run.close()


def read_queue(fd):
    """The bytes waiting in the pipe `fd` writes to."""
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count, True)
    return count[0]


CHECKS = {"sizes": check_sizes, "signals": check_signals, "ignored": check_ignored, "controls": check_controls,
          "held": check_held_lines, "suspended": check_suspended, "empty_read": check_empty_read,
          "piped": check_piped, "paste": check_paste, "second_signal": check_second_signal,
          "full_error_pipe": check_full_error_pipe, "escape": check_escape}

if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as workdir:
        for check_name in sys.argv[3:]:
            CHECKS[check_name](workdir)
    sys.exit(1 if failures else 0)
