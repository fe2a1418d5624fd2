#include <string>

#include "bridge_js.h"
#include "platform/shell/core.h"

namespace quorvi::shell {

namespace {
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}
}  // namespace

std::string bridge_script(const std::string& secret, const std::string& label, const std::string& media_base,
                          bool with_fetch) {
  std::string s = kBridgeScriptTemplate;
  // Values go in as JSON string literals, never as raw script text.
  replace_all(s, "%%ORIGIN%%", kAppOrigin);
  replace_all(s, "%%SECRET%%", Json(secret).dump());
  replace_all(s, "%%LABEL%%", Json(label).dump());
  replace_all(s, "%%MEDIA_BASE%%", Json(media_base).dump());
  replace_all(s, "%%WITH_FETCH%%", with_fetch ? "true" : "false");
  return s;
}

}  // namespace quorvi::shell
