// The message catalogue: the texts of the error numbers and of the fixed
// pieces of the fatal report and the end prompt.
#pragma once

#include <string_view>

namespace kestrand::catalogue {

// The text of an error number; "Unprintable error" for a number that has
// no text of its own.
std::string_view message(int number) noexcept;

inline constexpr std::string_view kIn = " in ";
inline constexpr std::string_view kLine = "line ";
inline constexpr std::string_view kOf = " of ";
inline constexpr std::string_view kModule = "module ";
inline constexpr std::string_view kAtAddress = " at address ";
inline constexpr std::string_view kModuleName = "KESTRAND";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kEndPrompt = "Hit any key to return to system";
inline constexpr std::string_view kStringSpaceCorrupt = "String space corrupt";
inline constexpr std::string_view kOutOfStackSpace = "Out of stack space";
inline constexpr std::string_view kUnprintable = "Unprintable error";

}  // namespace kestrand::catalogue
