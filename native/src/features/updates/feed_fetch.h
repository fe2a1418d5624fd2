#pragma once
// The feed fetch of the program: one HTTP client per request, no redirects followed.
#include "features/updates/updater.h"

namespace quorvi::features::updates {

Fetch http_feed_fetch();

}  // namespace quorvi::features::updates
