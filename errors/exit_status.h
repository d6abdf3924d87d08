// The program's exit statuses, so that a calling script can tell how the
// run went.
#pragma once

namespace kestrand {

inline constexpr int kExitNormal = 0;      // Escape or the end of input; every conversion completed
inline constexpr int kExitFatal = 1;       // a fatal error report was written
inline constexpr int kExitUsage = 2;       // the command line was not understood
inline constexpr int kExitEndedEarly = 3;  // Escape or the end of input after a conversion ended
                                           // early through the error trap (the bell)

}  // namespace kestrand
