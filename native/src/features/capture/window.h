#pragma once
// Status-bar menu, recording-controls window and the quit guard (placeholder).
#include "platform/shell/shell.h"

namespace quorvi::features::capture::window {

inline Status setup(shell::App&) { return Ok(); }
// True when the exit may go on.
inline bool allow_exit(shell::App&) { return true; }

}  // namespace quorvi::features::capture::window
