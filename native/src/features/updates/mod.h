#pragma once
// Desktop updates state and commands (placeholder until the updates work lands).
#include <memory>

#include "app/dispatcher.h"

namespace quorvi::features::updates {

struct DesktopUpdater {};

inline std::shared_ptr<DesktopUpdater> make_updater() { return std::make_shared<DesktopUpdater>(); }
inline void register_commands(app::Dispatcher&) {}

}  // namespace quorvi::features::updates
