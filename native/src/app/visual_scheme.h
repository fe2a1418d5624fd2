#pragma once
#include "platform/shell/shell.h"

namespace quorvi::app {
// Serves the interactive-visual host page to the main window only.
shell::SchemeResponse serve_visual_scheme(const shell::Context& context, const shell::SchemeRequest& request);
}  // namespace quorvi::app
