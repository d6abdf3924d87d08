#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <utility>

#include "console/terminfo_keys.h"

namespace kestrand {

namespace {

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
  // The bytes that leave the cursor under the screen at the end, in two
  // buffers: the program fills the one not in use, then flips `parting_in_use`,
  // so a handler always finds a whole sequence.
  char parting[2][32] = {};
  std::size_t parting_length[2] = {0, 0};
  volatile sig_atomic_t parting_in_use = 0;
  // The terminal's strings that hide and show the cursor, set once at the
  // start (empty: the terminal cannot hide it).
  char hide_cursor[64] = {};
  std::size_t hide_length = 0;
  char show_cursor[64] = {};
  std::size_t show_length = 0;
};
SavedState g_saved;
std::atomic<bool> g_repaint{false};
// What an ending signal writes to standard error after giving the terminal
// back (set_signal_epilogue). The length is published before the pointer.
std::atomic<const char*> g_epilogue{nullptr};
std::atomic<std::size_t> g_epilogue_length{0};

void write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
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
      write_all(STDOUT_FILENO, g_saved.parting[in_use], g_saved.parting_length[in_use]);
    }
    write_all(STDOUT_FILENO, g_saved.show_cursor, g_saved.show_length);
  }
  if (g_saved.input_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.input_settings);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// At the start, and again after a stop: the cursor as the program has it,
// whatever another program did with it meanwhile.
void take_terminal() noexcept {
  if (g_saved.input_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.raw_settings);
  if (!g_saved.output_screen) return;
  if (g_saved.cursor_shown) write_all(STDOUT_FILENO, g_saved.show_cursor, g_saved.show_length);
  else write_all(STDOUT_FILENO, g_saved.hide_cursor, g_saved.hide_length);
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

// Copies a control string where a signal handler finds it; one too long for
// the buffer is not written at all.
template <std::size_t N>
void keep(const std::string& text, char (&buffer)[N], std::size_t& length) noexcept {
  length = text.size() <= N ? text.size() : 0;
  if (length > 0) std::memcpy(buffer, text.data(), length);
}

// Signals that end the program: give the terminal back, then end with the
// same signal. The signal raised again waits, blocked, until the handler
// returns, and then ends the process by its default action.
void give_back_and_reraise(int sig) {
  const int saved_errno = errno;
  give_back_terminal(/*ending=*/true);
  g_saved.active = 0;  // for good
  if (const char* epilogue = g_epilogue.exchange(nullptr)) write_all(STDERR_FILENO, epilogue, g_epilogue_length);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

// A stop from outside (the break keys cannot send one): give the terminal
// back and stop right here, then take the terminal again. The stop is let
// through inside the handler, so when the kernel discards it (a process
// group no job-control shell will continue) the program goes on at once,
// with raw keys and the hidden cursor, instead of on a terminal left cooked.
void on_stop(int) {
  const int saved_errno = errno;
  give_back_terminal(/*ending=*/false);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // returns after the continue, or at once when discarded
  install(SIGTSTP, on_stop);
  if (g_saved.active) {
    take_terminal();
    request_repaint();
  }
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (g_saved.active) {
    install(SIGTSTP, on_stop);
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

// A signal that ends the program gives the terminal back first, unless it
// was ignored when the program started (nohup, trap '' HUP): then it stays
// ignored, as whoever started the program asked.
void install_ending(int sig) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = give_back_and_reraise;
  // A continue, stop or resize that comes while the terminal is given back
  // for good waits: the handler of a continue would take it again (a
  // shell's `kill` of a stopped job sends SIGTERM, then SIGCONT).
  sigemptyset(&action.sa_mask);
  for (const int waits : {SIGCONT, SIGTSTP, SIGWINCH}) sigaddset(&action.sa_mask, waits);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

Terminal::Terminal() {
  input_tty_ = ::isatty(STDIN_FILENO) == 1;
  // A terminal that cannot place the cursor is written to like a file.
  std::optional<ControlStrings> controls;
  if (::isatty(STDOUT_FILENO) == 1) controls = terminal_controls(STDOUT_FILENO);
  output_screen_ = controls.has_value();
  controls_ = controls ? std::move(*controls) : ecma48_controls();
  keep(controls_.hide_cursor, g_saved.hide_cursor, g_saved.hide_length);
  keep(controls_.show_cursor, g_saved.show_cursor, g_saved.show_length);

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
  g_saved.active = 1;
  int wake[2];
  if (g_saved.wake_read < 0 && ::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    g_saved.wake_read = wake[0];
    g_saved.wake_write = wake[1];
  }

  for (const int sig : kEndingSignals) install_ending(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install_ending(sig);
  install(SIGTSTP, on_stop);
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

void Terminal::set_parting(std::string_view bytes) noexcept {
  const int spare = 1 - g_saved.parting_in_use;
  if (bytes.size() > sizeof g_saved.parting[spare]) bytes = {};
  if (!bytes.empty()) std::memcpy(g_saved.parting[spare], bytes.data(), bytes.size());
  g_saved.parting_length[spare] = bytes.size();
  std::atomic_signal_fence(std::memory_order_release);
  g_saved.parting_in_use = spare;
}

void Terminal::show_cursor() noexcept {
  g_saved.cursor_shown = 1;
  if (output_screen_) write_all(STDOUT_FILENO, g_saved.show_cursor, g_saved.show_length);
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

void Terminal::write_out(std::string_view bytes) noexcept {
  write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

bool Terminal::read_available(std::string& into) {
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return true;
    if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return true;
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (n == 0) return false;  // readable but empty: the terminal hung up
    into.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buffer) return true;
  }
}

bool Terminal::read_waiting(std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        wait_for(-1, /*wake=*/false);
        continue;
      }
      return false;
    }
    if (n == 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

void Terminal::wait_readable(int timeout_ms) noexcept { wait_for(timeout_ms, /*wake=*/true); }

void Terminal::discard_input() noexcept {
  if (input_tty_) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void set_signal_epilogue(const char* bytes, std::size_t size) noexcept {
  g_epilogue = nullptr;
  g_epilogue_length = size;
  g_epilogue = bytes;
}

}  // namespace kestrand
