#pragma once
// Recording state and commands (placeholder until the recording work lands).
#include <memory>

#include "app/dispatcher.h"
#include "platform/shell/shell.h"

namespace quorvi::features::capture {

struct Capture {};

inline std::shared_ptr<Capture> make_capture() { return std::make_shared<Capture>(); }
inline void register_commands(app::Dispatcher&) {}

}  // namespace quorvi::features::capture
