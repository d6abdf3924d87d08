// What the terminal's own terminfo entry declares: the key sequences for the
// key decoder to read besides the sequences it knows by itself, and whether
// the terminal can place its cursor at all.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace kestrand {

// The string value of a terminfo capability by its name, or nothing when the
// entry does not declare it.
using CapabilityLookup = std::function<std::optional<std::string>(const char* name)>;

// The decoder entries for the key capabilities an entry declares: kf1-kf12,
// the shifted, ctrl and alt function keys as the entry numbers them, khome,
// kend, kpp, knp, kich1, kdch1, the four cursor keys, kcbt, and the ctrl
// forms of the cursor and paging keys (kLFT5 and the like). A key declared
// twice keeps its first, unmodified meaning.
std::vector<KeyEntry> key_entries_from(const CapabilityLookup& capability);

// The entries of the terminal named by the TERM variable, read through
// libtinfo. `fd` is the terminal's file descriptor. Empty when TERM is unset
// or names no entry the system knows. Leaves libtinfo's current terminal as
// it was.
std::vector<KeyEntry> terminfo_key_entries(int fd);

// Whether the terminal named by the TERM variable can be drawn on by placing
// the cursor. Not when TERM is unset or empty or names "dumb", nor when its
// entry has no cursor addressing (cup) or is a hardcopy terminal's. A name
// the system has no entry for is taken to be one of the common terminals,
// which all understand the sequences the renderer writes. `fd` is the
// terminal's file descriptor. Leaves libtinfo's current terminal as it was.
bool terminal_places_cursor(int fd);

}  // namespace kestrand
