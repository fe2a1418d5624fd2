#pragma once
#include "platform/shell/shell.h"

namespace quorvi::shell {
// The WebKitGTK backend. Fails when no display can be opened.
Result<std::unique_ptr<App>> build_gtk_app(const Builder& builder, Context context);
}  // namespace quorvi::shell
