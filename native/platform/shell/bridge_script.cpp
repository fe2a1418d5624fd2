/*
 * Fills the placeholders of the two bridge script templates with the values of one web view. The
 * secret goes into the world script only, not into the page script.
 */
#include <string>

#include "bridge_js.h"
#include "platform/shell/core.h"

namespace quorvi::shell {

namespace {
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a value that contains its own placeholder
  // cannot loop forever.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}
}  // namespace

BridgeScripts bridge_scripts(const std::string& secret, const std::string& label, const std::string& media_base,
                             bool with_fetch) {
  BridgeScripts out{kBridgeScriptTemplate, kBridgeWorldScriptTemplate};
  // Values go in as JSON string literals, never as raw script text.
  replace_all(out.page, "%%ORIGIN%%", kAppOrigin);
  replace_all(out.page, "%%LABEL%%", Json(label).dump());
  replace_all(out.page, "%%MEDIA_BASE%%", Json(media_base).dump());
  replace_all(out.page, "%%WITH_FETCH%%", with_fetch ? "true" : "false");
  replace_all(out.world, "%%ORIGIN%%", kAppOrigin);
  replace_all(out.world, "%%BODY_PATH%%", kBodyPath);
  replace_all(out.world, "%%SECRET%%", Json(secret).dump());
  return out;
}

}  // namespace quorvi::shell
