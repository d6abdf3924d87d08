#include "console/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace kestrand {

namespace {

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

// What the signal handlers need to give the terminal back. Plain globals:
// a handler may only touch these and async-signal-safe calls.
struct SavedState {
  termios input_settings{};
  termios raw_settings{};
  volatile sig_atomic_t input_saved = 0;
  volatile sig_atomic_t output_tty = 0;
  volatile sig_atomic_t active = 0;
};
SavedState g_saved;
std::atomic<bool> g_repaint{false};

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

void give_back_terminal() noexcept {
  if (!g_saved.active) return;
  if (g_saved.output_tty) write_all(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
  if (g_saved.input_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.input_settings);
}

void take_terminal() noexcept {
  if (g_saved.input_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.raw_settings);
  if (g_saved.output_tty) write_all(STDOUT_FILENO, kHideCursor, sizeof kHideCursor - 1);
}

// Signals that end or stop the program: give the terminal back, then do what
// the signal asks. A stop from outside (the break keys cannot send one) is
// taken up again by on_continue.
void give_back_and_reraise(int sig) {
  const int saved_errno = errno;
  give_back_terminal();
  std::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (g_saved.active) {
    std::signal(SIGTSTP, give_back_and_reraise);
    take_terminal();
    g_repaint = true;
  }
  errno = saved_errno;
}

void on_resize(int) { g_repaint = true; }

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

}  // namespace

Terminal::Terminal() {
  input_tty_ = ::isatty(STDIN_FILENO) == 1;
  output_tty_ = ::isatty(STDOUT_FILENO) == 1;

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
  g_saved.output_tty = output_tty_ ? 1 : 0;
  g_saved.active = 1;

  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
    install(sig, give_back_and_reraise);
  install(SIGTSTP, give_back_and_reraise);
  install(SIGCONT, on_continue);
  install(SIGWINCH, on_resize);
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows up as a failed write
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit shows up as a full disk
  // Keys typed before the start stay queued: the settings change with TCSANOW.
  take_terminal();
}

Terminal::~Terminal() { restore(); }

void Terminal::restore() noexcept {
  give_back_terminal();
  g_saved.active = 0;
}

void Terminal::show_cursor() noexcept {
  if (output_tty_) write_all(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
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

bool Terminal::take_repaint_request() noexcept { return g_repaint.exchange(false); }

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
        wait_readable(-1);
        continue;
      }
      return false;
    }
    if (n == 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

void Terminal::wait_readable(int timeout_ms) noexcept {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  // A signal (a resize, say) ends the wait early; the caller simply polls again.
  ::poll(&p, 1, timeout_ms);
}

void Terminal::discard_input() noexcept {
  if (input_tty_) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace kestrand
