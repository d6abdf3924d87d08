// The lines held for standard error while it is the terminal the screen is
// drawn on reach it once each when a signal ends the program in the middle
// of adding a line: the signal is raised from inside the update, at the
// allocation that the new line needs.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "app/error_lines.h"
#include "console/terminal.h"

namespace {

// The signal the next allocation raises before it is granted (0: none).
std::atomic<int> g_signal_on_allocation{0};

}  // namespace

// Replaces the global allocator for this test program only.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (const int sig = g_signal_on_allocation.exchange(0); sig != 0) ::raise(sig);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kestrand {
namespace {

std::string held_line(int n) {
  return "kestrand: PRODUCTS: PRODUCTS.DBF: the line held as number " + std::to_string(n) + "\n";
}

// How a child that held `lines` lines and was adding one more when `sig`
// came ended, and what reached its terminal.
struct Ending {
  int status = 0;
  std::string terminal;
};

Ending end_while_adding(int lines, int sig) {
  int master = -1;
  int slave = -1;
  Ending ending;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return ending;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Standard output and error the same terminal: the lines are held.
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::close(master);
    ::setenv("TERM", "xterm-256color", 1);
    Terminal terminal;  // the handlers that give the terminal back
    ErrorLines held;
    for (int n = 0; n < lines; ++n) held.add(held_line(n));
    const std::string long_line = std::string(1000, 'x') + "\n";
    g_signal_on_allocation = sig;
    held.add(long_line);  // needs room: its allocation raises the signal
    ::_exit(0);
  }
  ::close(slave);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      ending.terminal.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // EIO once the child has ended and all it wrote is read
    }
  }
  ::close(master);
  ::waitpid(pid, &ending.status, 0);
  return ending;
}

TEST(HeldLines, ASignalWhileALineIsAddedWritesEveryLineHeldBeforeItOnce) {
  for (const int lines : {1, 2, 5}) {
    for (const int sig : {SIGTERM, SIGHUP, SIGUSR1}) {
      const Ending ending = end_while_adding(lines, sig);
      const std::string name = std::to_string(lines) + " lines, signal " + std::to_string(sig);
      EXPECT_TRUE(WIFSIGNALED(ending.status) && WTERMSIG(ending.status) == sig)
          << name << ": " << ending.status;
      for (int n = 0; n < lines; ++n) {
        const std::string line = held_line(n);
        const std::size_t first = ending.terminal.find(line.substr(0, line.size() - 1));
        EXPECT_NE(first, std::string::npos) << name << ": line " << n << " lost";
        EXPECT_EQ(ending.terminal.find(line.substr(0, line.size() - 1), first + 1), std::string::npos)
            << name << ": line " << n << " written twice";
      }
    }
  }
}

}  // namespace
}  // namespace kestrand
