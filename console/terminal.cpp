#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "console/terminfo_keys.h"

namespace kestrand {

namespace {

// Bytes a signal handler writes, published as a whole: the program fills a
// string, then points here at it. Two of them, one in force and one the
// program may fill, so that a handler always finds a whole set.
struct Published {
  const char* data = nullptr;
  std::size_t size = 0;
};

// What the signal handlers need to give the terminal back. Plain globals:
// a handler may only touch these and async-signal-safe calls.
struct SavedState {
  termios input_settings{};
  termios raw_settings{};
  volatile sig_atomic_t input_saved = 0;
  volatile sig_atomic_t output_screen = 0;
  volatile sig_atomic_t active = 0;
  // The program shows the cursor (the end prompt): a continue must not hide it.
  volatile sig_atomic_t cursor_shown = 0;
  // A byte goes into this pipe with every repaint request, so that a wait in
  // poll ends even when the signal came just before the wait began. It is
  // never closed: a late signal must not write into a reused descriptor.
  int wake_read = -1;
  int wake_write = -1;
  // The bytes that leave the cursor under the screen at the end.
  Published parting[2];
  volatile sig_atomic_t parting_in_use = 0;
  // The terminal's strings that hide and show the cursor, set once at the
  // start while no handler acts (empty: the terminal cannot hide it).
  Published hide_cursor;
  Published show_cursor;
};
SavedState g_saved;
std::atomic<bool> g_repaint{false};
// Where the bytes published above live. Only the program changes them, and
// only those no handler may be reading.
std::string g_parting[2];
std::string g_hide_cursor;
std::string g_show_cursor;
// What an ending signal writes to standard error after giving the terminal
// back (set_signal_epilogue): the set in force, or -1 for none.
Published g_epilogue[2];
std::atomic<int> g_epilogue_in_use{-1};
// While a step that must be done whole is under way (EndingSignalsWait), an
// ending signal only notes itself here, the first one that came, and the
// step raises it again when it is done.
volatile sig_atomic_t g_deferring = 0;
volatile sig_atomic_t g_deferred = 0;

void write_published(int fd, const Published& bytes) noexcept {
  (void)write_fully(fd, bytes.data, bytes.size);
}

// `ending`: the program ends, and leaves the cursor under its screen for
// whatever comes next; a stop leaves the cursor where it is.
void give_back_terminal(bool ending) noexcept {
  if (!g_saved.active) return;
  // A program in the background (stopped at a shell, then ended by its
  // `kill`) would be stopped again by SIGTTOU at these terminal calls, inside
  // the handler; blocked, they go through and the program ends.
  sigset_t ttou;
  sigset_t previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &previous);
  if (g_saved.output_screen) {
    if (ending) {
      const int in_use = g_saved.parting_in_use;
      std::atomic_signal_fence(std::memory_order_acquire);
      write_published(STDOUT_FILENO, g_saved.parting[in_use]);
    }
    write_published(STDOUT_FILENO, g_saved.show_cursor);
  }
  if (g_saved.input_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.input_settings);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// At the start, and again after a stop: the cursor as the program has it,
// whatever another program did with it meanwhile.
void take_terminal() noexcept {
  if (g_saved.input_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.raw_settings);
  if (!g_saved.output_screen) return;
  write_published(STDOUT_FILENO, g_saved.cursor_shown ? g_saved.show_cursor : g_saved.hide_cursor);
}

// Only an output that is drawn on has anything to repaint.
void request_repaint() noexcept {
  if (!g_saved.output_screen) return;
  g_repaint = true;
  if (g_saved.wake_write >= 0) {
    const char byte = 1;
    const ssize_t written = ::write(g_saved.wake_write, &byte, 1);
    (void)written;  // a full pipe already holds a wake-up
  }
}

void install(int sig, void (*handler)(int));

void set_default(int sig) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
}

// The signals whose default action ends the process (the real-time ones
// too, below). SIGKILL cannot be caught; SIGPIPE and SIGXFSZ are ignored
// instead (a failed write says the same).
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The signals whose default action stops the process and that can be
// caught: a stop from the keyboard's suspend key, from `kill -TSTP`, and
// the stops of a background program that reads from or writes to the
// terminal (or that `kill -TTIN` and `kill -TTOU` send). SIGSTOP cannot be
// caught.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Which of them the program handles (see Terminal()).
volatile sig_atomic_t g_stop_handled[std::size(kStopSignals)] = {};

void add_ending_signals(sigset_t& set) noexcept {
  for (const int sig : kEndingSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
}

// The signals a fault of the program's own raises: the faulting instruction
// would run again, so they cannot wait.
bool is_fault(int sig) noexcept {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS;
}

// Signals that end the program: give the terminal back, write what was held
// for the end, then end with the same signal. Every other signal waits
// meanwhile (see install_ending), and the signal raised again is the only
// one let through, so the program ends by this one, whatever came after it.
void give_back_and_reraise(int sig) {
  if (g_deferring != 0 && !is_fault(sig)) {
    if (g_deferred == 0) g_deferred = sig;
    return;
  }
  const int saved_errno = errno;
  give_back_terminal(/*ending=*/true);
  g_saved.active = 0;  // for good
  if (const int in_use = g_epilogue_in_use.exchange(-1); in_use >= 0) {
    write_published(STDERR_FILENO, g_epilogue[in_use]);
  }
  set_default(sig);
  sigset_t only;
  sigfillset(&only);
  sigdelset(&only, sig);
  ::sigprocmask(SIG_SETMASK, &only, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

// A stop from outside (the break keys cannot send one): give the terminal
// back and stop right here, by the same signal, then take the terminal
// again. The stop is let through inside the handler, so when the kernel
// discards it (a process group no job-control shell will continue) the
// program goes on at once, with raw keys and the hidden cursor, instead of
// on a terminal left cooked.
void on_stop(int sig) {
  const int saved_errno = errno;
  give_back_terminal(/*ending=*/false);
  set_default(sig);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(sig);  // returns after the continue, or at once when discarded
  install(sig, on_stop);
  if (g_saved.active) {
    take_terminal();
    request_repaint();
  }
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (g_saved.active) {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      if (g_stop_handled[i]) install(kStopSignals[i], on_stop);
    }
    take_terminal();
    request_repaint();
  }
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  request_repaint();
  errno = saved_errno;
}

// Waits in poll for standard input, and for a repaint request when `wake` is set.
void wait_for(int timeout_ms, bool wake) noexcept {
  pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {g_saved.wake_read, POLLIN, 0}};
  const nfds_t count = wake && g_saved.wake_read >= 0 ? 2 : 1;
  // A signal ends the wait early; the caller simply polls again.
  ::poll(p, count, timeout_ms);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

// Whether `sig` is ignored (as it was when the program started).
bool ignored(int sig) {
  struct sigaction old {};
  return ::sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
         old.sa_handler == SIG_IGN;
}

// A signal that ends the program gives the terminal back first, unless it
// was ignored when the program started (nohup, trap '' HUP): then it stays
// ignored, as whoever started the program asked.
void install_ending(int sig) {
  if (ignored(sig)) return;
  struct sigaction action {};
  action.sa_handler = give_back_and_reraise;
  // While the handler gives the terminal back and writes the held lines,
  // every other signal that would end, stop, continue or repaint waits: a
  // second ending signal must not cut the lines short or end the program by
  // its own status, and the handler of a continue would take the terminal
  // again (a shell's `kill` of a stopped job sends SIGTERM, then SIGCONT).
  sigemptyset(&action.sa_mask);
  add_ending_signals(action.sa_mask);
  for (const int waits : {SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH}) sigaddset(&action.sa_mask, waits);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

// Publishes `text` in `slot`, kept in `storage`.
void publish(std::string& storage, Published& slot, std::string_view text) {
  storage.assign(text);
  slot = {storage.data(), storage.size()};
}

}  // namespace

void open_closed_standard_descriptors() noexcept {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: `fd` itself, as the ones below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0 || opened == fd) continue;
    ::dup2(opened, fd);
    ::close(opened);
  }
}

bool write_fully(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Not taken now: wait until it is (a hang-up ends the wait too, and
      // the next write says so).
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

Terminal::Terminal() {
  g_saved.active = 0;  // no handler acts while the strings below change
  input_tty_ = ::isatty(STDIN_FILENO) == 1;
  // A terminal that cannot place the cursor is written to like a file.
  std::optional<ControlStrings> controls;
  if (::isatty(STDOUT_FILENO) == 1) controls = terminal_controls(STDOUT_FILENO);
  output_screen_ = controls.has_value();
  controls_ = controls ? std::move(*controls) : ecma48_controls();
  publish(g_hide_cursor, g_saved.hide_cursor, controls_.hide_cursor);
  publish(g_show_cursor, g_saved.show_cursor, controls_.show_cursor);
  for (int i = 0; i < 2; ++i) publish(g_parting[i], g_saved.parting[i], {});

  g_saved.input_saved = 0;
  if (input_tty_ && ::tcgetattr(STDIN_FILENO, &g_saved.input_settings) == 0) {
    termios raw = g_saved.input_settings;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);  // Enter gives 13; Ctrl-S/Q are keys
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // no echo, no
                                                                   // line editing, no break keys
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;  // a read returns what is there, at once
    raw.c_cc[VTIME] = 0;
    g_saved.raw_settings = raw;
    g_saved.input_saved = 1;
  }
  g_saved.output_screen = output_screen_ ? 1 : 0;
  g_saved.cursor_shown = 0;
  g_saved.active = 1;
  int wake[2];
  if (g_saved.wake_read < 0 && ::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    g_saved.wake_read = wake[0];
    g_saved.wake_write = wake[1];
  }

  for (const int sig : kEndingSignals) install_ending(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install_ending(sig);
  // SIGTTIN and SIGTTOU ignored at the start stay ignored, as for the ending
  // signals (a background program then reads and writes the terminal
  // without being stopped); SIGTSTP is always the program's.
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    const int sig = kStopSignals[i];
    if (sig != SIGTSTP && ignored(sig)) continue;
    g_stop_handled[i] = 1;
    install(sig, on_stop);
  }
  install(SIGCONT, on_continue);
  install(SIGWINCH, on_resize);
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a failed write
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit shows up as a full disk
  // Keys typed before the start stay queued: the settings change with TCSANOW.
  take_terminal();
}

Terminal::~Terminal() { restore(); }

void Terminal::restore() noexcept {
  give_back_terminal(/*ending=*/true);
  g_saved.active = 0;
}

bool Terminal::write_frame(std::string_view frame, std::string_view parting) {
  const EndingSignalsWait wait;
  if (!write_out(frame)) return false;
  const int spare = 1 - g_saved.parting_in_use;
  publish(g_parting[spare], g_saved.parting[spare], parting);
  std::atomic_signal_fence(std::memory_order_release);
  g_saved.parting_in_use = spare;
  return true;
}

void Terminal::show_cursor() noexcept {
  g_saved.cursor_shown = 1;
  if (output_screen_) write_published(STDOUT_FILENO, g_saved.show_cursor);
}

void Terminal::size(int& rows, int& columns) const noexcept {
  rows = 0;
  columns = 0;
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 || ::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  }
}

bool Terminal::take_repaint_request() noexcept {
  // The pipe is emptied first: a request that comes after this still finds
  // its byte there and ends the next wait.
  char bytes[64];
  if (g_saved.wake_read >= 0) {
    while (::read(g_saved.wake_read, bytes, sizeof bytes) > 0) {
    }
  }
  return g_repaint.exchange(false);
}

bool Terminal::repaint_requested() const noexcept { return g_repaint.load(std::memory_order_relaxed); }

bool Terminal::write_out(std::string_view bytes) noexcept {
  return write_fully(STDOUT_FILENO, bytes.data(), bytes.size());
}

bool Terminal::read_available(std::string& into, std::size_t most) {
  char buffer[4096];
  std::size_t taken = 0;
  while (taken < most) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return true;
    const bool hung_up = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if ((p.revents & POLLIN) == 0) return !hung_up;
    const std::size_t want = std::min(sizeof buffer, most - taken);
    const ssize_t n = ::read(STDIN_FILENO, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;  // taken by another reader
      return false;  // EIO, ENXIO: the terminal is gone
    }
    // Nothing, though poll announced something: another program on the
    // terminal took it, or its line mode had an end-of-file character for
    // it. Only a hang-up ends the input.
    if (n == 0) return !hung_up;
    into.append(buffer, static_cast<std::size_t>(n));
    taken += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < want) return true;
  }
  return true;
}

Terminal::Read Terminal::read_waiting(std::string& into, std::size_t most) {
  char buffer[4096];
  const std::size_t want = std::min(sizeof buffer, most);
  for (;;) {
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {g_saved.wake_read, POLLIN, 0}};
    const nfds_t count = g_saved.wake_read >= 0 ? 2 : 1;
    const int ready = ::poll(p, count, -1);
    if (ready < 0 && errno == EINTR) continue;
    // Woken for a repaint; the caller's flush empties the pipe.
    if (ready > 0 && count == 2 && p[1].revents != 0) return Read::kRepaint;
    const ssize_t n = ::read(STDIN_FILENO, buffer, want);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      return Read::kBytes;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return Read::kEnd;
  }
}

void Terminal::wait_readable(int timeout_ms) noexcept { wait_for(timeout_ms, /*wake=*/true); }

void Terminal::discard_input() noexcept {
  if (input_tty_) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void set_signal_epilogue(const char* bytes, std::size_t size) noexcept {
  if (bytes == nullptr) {
    g_epilogue_in_use = -1;
    return;
  }
  const int spare = g_epilogue_in_use.load() == 0 ? 1 : 0;
  g_epilogue[spare] = {bytes, size};
  g_epilogue_in_use = spare;
}

EndingSignalsWait::EndingSignalsWait() noexcept { g_deferring = g_deferring + 1; }

EndingSignalsWait::~EndingSignalsWait() {
  if (g_deferring > 1) {
    g_deferring = g_deferring - 1;
    return;
  }
  // The signals wait in the kernel for the few steps that end the waiting,
  // so none slips in between them.
  sigset_t ending;
  sigset_t previous;
  sigemptyset(&ending);
  add_ending_signals(ending);
  ::sigprocmask(SIG_BLOCK, &ending, &previous);
  g_deferring = 0;
  const int sig = g_deferred;
  g_deferred = 0;
  if (sig != 0) {
    // The first that came ends the program now; the others stay blocked.
    sigset_t only = previous;
    add_ending_signals(only);
    sigdelset(&only, sig);
    ::sigprocmask(SIG_SETMASK, &only, nullptr);
    ::raise(sig);
  }
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace kestrand
