// The control strings the screen is drawn with come from the terminal's own
// entry: the common terminals get the very bytes the fixed ECMA-48 strings
// give, other terminals their own, and generic entries none at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/controls.h"
#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminfo_keys.h"
#include "tests/test_support.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;

void line_at(Screen& s, int row, const std::string& text) {
  s.place_cursor(row, 1);
  s.print_line(text);
}

// Everything a run draws, frame by frame, on a terminal of 25 x 80: the
// first frame, the menu, a message, progress marks that scroll, a repaint
// after a resize to 30 x 100 and one to 15 x 60, and the parting.
std::vector<std::string> frames_of_a_run(const ControlStrings& controls) {
  std::vector<std::string> frames;
  Screen s;
  Renderer r(25, 80, controls);
  s.clear();
  frames.push_back(r.frame(s));
  line_at(s, 8, "1 > CONVERT CUSTOMER FILE");
  line_at(s, 10, "2 > CONVERT PRODUCTS FILE");
  line_at(s, 12, "3 > CONVERT INVOICES FILE");
  frames.push_back(r.frame(s));
  line_at(s, 18, "CUSTOMER FILE CONVERTED");
  frames.push_back(r.frame(s));
  s.place_cursor(23, 1);
  for (int i = 0; i < 200; ++i) {
    s.print_text(".");
    if (i % 37 == 0) frames.push_back(r.frame(s));
  }
  frames.push_back(r.frame(s));
  r.repaint(30, 100);
  frames.push_back(r.frame(s));
  r.repaint(15, 60);
  frames.push_back(r.frame(s));
  frames.push_back(r.parting());
  return frames;
}

std::string joined(const std::vector<std::string>& frames) {
  std::string out;
  for (const std::string& f : frames) out += f + "|";
  return out;
}

// xterm, screen, tmux and the Linux console: the same bytes as the fixed
// ECMA-48 strings, cursor hiding and showing included (only the mode 25
// part of civis and cnorm, so the cursor keeps the shape it had).
TEST(TerminalControls, TheCommonTerminalsGetTheSameBytesAsBefore) {
  const ControlStrings ecma48 = ecma48_controls();
  const std::string want = joined(frames_of_a_run(ecma48));
  for (const char* name : {"xterm", "xterm-256color", "screen", "screen-256color", "tmux-256color", "linux"}) {
    ScopedVariable term("TERM", name);
    const std::optional<ControlStrings> controls = terminal_controls(1);
    ASSERT_TRUE(controls.has_value()) << name;
    EXPECT_EQ(joined(frames_of_a_run(*controls)), want) << name;
    EXPECT_EQ(controls->hide_cursor, "\x1b[?25l") << name;
    EXPECT_EQ(controls->show_cursor, "\x1b[?25h") << name;
  }
}

// An entry with padding in its strings (vt100: cup=\E[%i%p1%d;%p2%dH$<5>)
// gets them without it.
TEST(TerminalControls, PaddingIsLeftOut) {
  ScopedVariable term("TERM", "vt100");
  const std::optional<ControlStrings> controls = terminal_controls(1);
  ASSERT_TRUE(controls.has_value());
  const std::string frames = joined(frames_of_a_run(*controls));
  EXPECT_EQ(frames.find("$<"), std::string::npos);
  EXPECT_EQ(controls->place(8, 1), "\x1b[8;1H");
  EXPECT_EQ(controls->erase_line, "\x1b[K");
}

// Entries the system need not ship, compiled for the test.
class CompiledEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(dir_ / "entries.src",
                        "kestrand-vt52|a terminal addressed as the VT52 is,\n"
                        "\tcols#80, lines#24,\n"
                        "\tbel=^G, clear=\\EH\\EJ, cr=\\r, cup=\\EY%p1%' '%+%c%p2%' '%+%c,\n"
                        "\ted=\\EJ, el=\\EK, home=\\EH, ind=\\n,\n"
                        "kestrand-adm3a|a terminal addressed as the ADM-3A is, without erasing,\n"
                        "\tam, cols#80, lines#24,\n"
                        "\tbel=^G, clear=^Z, cr=\\r, cup=\\E=%p1%' '%+%c%p2%' '%+%c, home=^^, ind=\\n,\n"
                        "kestrand-generic|a generic entry with cursor addressing,\n"
                        "\tgn, cols#80, lines#24,\n"
                        "\tbel=^G, clear=\\E[H\\E[2J, cr=\\r, cup=\\E[%i%p1%d;%p2%dH, ind=\\n,\n"
                        "kestrand-unknown|a generic entry as TERM=unknown finds it,\n"
                        "\tgn, am, cols#80,\n\tbel=^G, cr=\\r, cud1=\\n, ind=\\n,\n"
                        "kestrand-noclear|cursor addressing but no way to clear,\n"
                        "\tcols#80, lines#24,\n"
                        "\tbel=^G, cr=\\r, cup=\\E[%i%p1%d;%p2%dH, ind=\\n,\n"
                        "kestrand-shape|a cursor shown by a string of its own,\n"
                        "\tcols#80, lines#24,\n"
                        "\tbel=^G, civis=\\E[?1c, clear=\\E[H\\E[2J, cnorm=\\E[?0c, cr=\\r,\n"
                        "\tcup=\\E[%i%p1%d;%p2%dH, ind=\\n,\n");
    const std::string compile = "tic -x -o '" + (dir_ / "ti").string() + "' '" + (dir_ / "entries.src").string() +
                                "' >/dev/null 2>&1";
    compiled_ = std::system(compile.c_str()) == 0;
  }

  std::optional<ControlStrings> controls_of(const char* name) {
    ScopedVariable terminfo("TERMINFO", (dir_ / "ti").c_str());
    ScopedVariable term("TERM", name);
    return terminal_controls(1);
  }

  testing::TempDir dir_;
  bool compiled_ = false;
};

TEST_F(CompiledEntries, AnotherCursorAddressingIsWrittenInItsOwnBytes) {
  if (!compiled_) GTEST_SKIP() << "tic cannot compile terminfo entries here";
  const std::optional<ControlStrings> vt52 = controls_of("kestrand-vt52");
  ASSERT_TRUE(vt52.has_value());
  EXPECT_EQ(vt52->place(8, 1), "\x1bY' ");
  EXPECT_EQ(vt52->place(1, 80), "\x1bY o");
  EXPECT_EQ(vt52->hide_cursor, "");
  EXPECT_EQ(vt52->show_cursor, "");
  const std::vector<std::string> frames = frames_of_a_run(*vt52);
  EXPECT_EQ(frames[0].substr(0, 4), "\x1bH\x1bJ");
  EXPECT_NE(frames[1].find("\x1bY' 1 > CONVERT CUSTOMER FILE"), std::string::npos);
  const std::string all = joined(frames);
  EXPECT_EQ(all.find("\x1b["), std::string::npos) << "an ECMA-48 sequence went to a VT52";
  EXPECT_NE(frames[frames.size() - 3].find("\x1bY& 1 > CONVERT CUSTOMER FILE\x1bK"), std::string::npos)
      << "the repaint erases the rest of each row the VT52 way (the marks scrolled the menu to row 7)";
}

TEST_F(CompiledEntries, ATerminalThatCannotEraseIsClearedForARepaint) {
  if (!compiled_) GTEST_SKIP() << "tic cannot compile terminfo entries here";
  const std::optional<ControlStrings> adm3a = controls_of("kestrand-adm3a");
  ASSERT_TRUE(adm3a.has_value());
  EXPECT_EQ(adm3a->place(8, 1), "\x1b=' ");
  const std::vector<std::string> frames = frames_of_a_run(*adm3a);
  EXPECT_EQ(frames[0], "\x1a\x1b=  ");  // cleared, the cursor at row 1, column 1
  EXPECT_EQ(joined(frames).find("\x1b["), std::string::npos);
  // Both repaints clear the screen and write every row with text again.
  for (const std::size_t i : {frames.size() - 3, frames.size() - 2}) {
    EXPECT_EQ(frames[i].substr(0, 1), "\x1a") << i;
    EXPECT_NE(frames[i].find("\x1b=& 1 > CONVERT CUSTOMER FILE"), std::string::npos) << i;  // scrolled to row 7
  }
}

TEST_F(CompiledEntries, GenericEntriesAndOnesThatCannotClearAreWrittenLikeAFile) {
  if (!compiled_) GTEST_SKIP() << "tic cannot compile terminfo entries here";
  EXPECT_FALSE(controls_of("kestrand-generic").has_value());
  EXPECT_FALSE(controls_of("kestrand-unknown").has_value());
  // A name the database lacks is taken for one of the common terminals.
  EXPECT_TRUE(controls_of("kestrand-no-such-terminal").has_value());
  EXPECT_FALSE(controls_of("kestrand-noclear").has_value());
}

// An entry that is a FIFO is never opened (the lookup would wait for a
// writer for ever): wherever the variables put it, the lookup goes on as if
// it were missing, to the next directory or to the system's own entries,
// and the variables are as they were afterwards.
TEST_F(CompiledEntries, AnEntryThatIsNoFileIsSkippedAsAMissingOne) {
  if (!compiled_) GTEST_SKIP() << "tic cannot compile terminfo entries here";
  const fs::path fifos = dir_ / "fifos";
  for (const char* leaf : {"x", "k"}) fs::create_directories(fifos / leaf);
  for (const char* name : {"x/xterm-256color", "k/kestrand-vt52"}) {
    ASSERT_EQ(::mkfifo((fifos / name).c_str(), 0600), 0) << name;
  }
  fs::create_directories(dir_ / "home");
  fs::create_directory_symlink(fifos, dir_ / "home" / ".terminfo");
  const std::string ti = (dir_ / "ti").string();
  struct Case {
    const char* name;
    const char* terminfo;       // null: unset
    const char* home;
    std::string terminfo_dirs;  // empty: unset
    const char* term;
    std::string place;          // what the entry found places the cursor at row 8 with
  };
  const std::string fifo_dir = fifos.string();
  const std::string home = (dir_ / "home").string();
  const Case cases[] = {
      {"TERMINFO: the system's entry", fifo_dir.c_str(), nullptr, "", "xterm-256color", "\x1b[8;1H"},
      {"~/.terminfo: the system's entry", nullptr, home.c_str(), "", "xterm-256color", "\x1b[8;1H"},
      {"TERMINFO_DIRS: the system's entry", nullptr, nullptr, fifo_dir + ":", "xterm-256color", "\x1b[8;1H"},
      {"TERMINFO: the next directory's entry", fifo_dir.c_str(), nullptr, ti, "kestrand-vt52", "\x1bY' "},
      {"TERMINFO_DIRS: the next member's entry", nullptr, nullptr, fifo_dir + ":" + ti, "kestrand-vt52",
       "\x1bY' "},
      {"nowhere else: taken for a common terminal", fifo_dir.c_str(), nullptr, "", "kestrand-vt52",
       "\x1b[8;1H"},
  };
  for (const Case& c : cases) {
    EXPECT_CHILD_PASSED(testing::in_child([&] {
      ::alarm(10);  // a lookup that waits on the FIFO ends the child
      ScopedVariable terminfo("TERMINFO", c.terminfo);
      ScopedVariable home_variable("HOME", c.home);
      ScopedVariable dirs("TERMINFO_DIRS", c.terminfo_dirs.empty() ? nullptr : c.terminfo_dirs.c_str());
      ScopedVariable term("TERM", c.term);
      const auto variables = [] {
        std::string all;
        for (const char* name : {"TERMINFO", "HOME", "TERMINFO_DIRS"}) {
          const char* value = std::getenv(name);
          all += std::string(name) + "=" + (value != nullptr ? value : "(unset)") + ";";
        }
        return all;
      };
      const std::string before = variables();
      testing::Checks checks;
      const std::optional<ControlStrings> controls = terminal_controls(1);
      checks.expect(controls.has_value() && controls->place(8, 1) == c.place,
                    std::string(c.name) + ": controls");
      const std::vector<KeyEntry> keys = terminfo_key_entries(1);
      checks.expect(keys.empty() == (std::string(c.term) == "kestrand-vt52"), std::string(c.name) + ": keys");
      checks.expect(variables() == before, std::string(c.name) + ": the variables put back");
      return checks.failures;
    }));
  }
}

TEST_F(CompiledEntries, ACursorStringWithoutModeTwentyFiveIsWrittenWhole) {
  if (!compiled_) GTEST_SKIP() << "tic cannot compile terminfo entries here";
  const std::optional<ControlStrings> shape = controls_of("kestrand-shape");
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(shape->hide_cursor, "\x1b[?1c");
  EXPECT_EQ(shape->show_cursor, "\x1b[?0c");
}

}  // namespace
}  // namespace kestrand
