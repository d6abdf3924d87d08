// What the terminal's own terminfo entry declares: the key sequences for the
// key decoder to read besides the sequences it knows by itself, whether the
// terminal can be drawn on at all, and the control strings to draw with.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/controls.h"
#include "console/key_decoder.h"

namespace kestrand {

// The string value of a terminfo capability by its name, or nothing when the
// entry does not declare it.
using CapabilityLookup = std::function<std::optional<std::string>(const char* name)>;
// Whether the entry declares a boolean capability, by its name.
using FlagLookup = std::function<bool(const char* name)>;

// The decoder entries for the key capabilities an entry declares: kf1-kf12,
// the shifted, ctrl and alt function keys as the entry numbers them, khome,
// kend, kpp, knp, kich1, kdch1, the four cursor keys, kcbt, and the ctrl
// forms of the cursor and paging keys (kLFT5 and the like). A key declared
// twice keeps its first, unmodified meaning.
std::vector<KeyEntry> key_entries_from(const CapabilityLookup& capability);

// The entries of the terminal named by the TERM variable, read through
// libtinfo. `fd` is the terminal's file descriptor. Empty when TERM is unset
// or names no entry the system knows. Leaves libtinfo's current terminal as
// it was. Here and in terminal_controls, an entry that is no regular file
// (a FIFO, a device) in a directory that TERMINFO, HOME (~/.terminfo) or
// TERMINFO_DIRS names is skipped as a missing one is: it is never opened,
// so it cannot hold the program up.
std::vector<KeyEntry> terminfo_key_entries(int fd);

// The control strings of an entry that can be drawn on, or nothing for one
// that is written to like a file: a generic entry (gn), or one without
// cursor addressing (cup) or a way to clear the screen (clear). Cursor
// placement is the entry's cup through tiparm. Hiding and showing the
// cursor are its civis and cnorm, cut down to the DEC private mode 25 where
// they hold it: the rest of them (cnorm's blink and shape settings) would
// take the cursor's shape from what it was at the start. An entry that
// places its cursor the ECMA-48 way is cleared and given the normal
// attribute by ECMA-48's CSI H CSI 2 J and CSI 0 m, which all such
// terminals take; any other uses its clear and sgr0. Padding ($<5>) is
// removed from every string.
std::optional<ControlStrings> controls_from(const CapabilityLookup& capability, const FlagLookup& flag);

// The control strings for the terminal named by the TERM variable, or
// nothing when it is written to like a file: TERM unset or empty or "dumb",
// a hardcopy terminal's entry, or an entry controls_from refuses. A name the
// system has no entry for is taken to be one of the common terminals, drawn
// with the ECMA-48 strings. `fd` is the terminal's file descriptor. Leaves
// libtinfo's current terminal as it was.
std::optional<ControlStrings> terminal_controls(int fd);

}  // namespace kestrand
