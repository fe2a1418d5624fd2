#pragma once
// Desktop updates: the state object and the three commands.
#include <memory>

#include "app/dispatcher.h"
#include "features/updates/updater.h"

namespace quorvi::features::updates {

std::shared_ptr<DesktopUpdater> make_updater();
void register_commands(app::Dispatcher& dispatcher);

}  // namespace quorvi::features::updates
