#pragma once
// Sign-in state and commands (placeholder until the sign-in work lands).
#include <memory>
#include <string>

#include "app/dispatcher.h"
#include "platform/shell/shell.h"

namespace quorvi::features::auth {

// The signed-in account and the pending browser hand-off.
struct Auth {};

inline std::shared_ptr<Auth> make_auth() { return std::make_shared<Auth>(); }
inline void register_commands(app::Dispatcher&) {}
// Completes a browser sign-in from a deep link; runs on a worker.
inline void finish_sign_in(shell::App&, const std::string&) {}

}  // namespace quorvi::features::auth
