#include "platform/shell/navigation.h"

#include <cctype>

#include "platform/http/url.h"

namespace quorvi::shell {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The sources of the directive that governs frames, in CSP's order of fallback.
std::vector<std::string> frame_sources(std::string_view csp) {
  std::vector<std::string> found[3];
  bool seen[3] = {false, false, false};
  const char* names[3] = {"frame-src", "child-src", "default-src"};
  for (auto directive : split(csp, ';')) {
    std::vector<std::string> tokens;
    for (auto t : split(trim(directive), ' '))
      if (!trim(t).empty()) tokens.emplace_back(trim(t));
    if (tokens.empty()) continue;
    const std::string name = lower(tokens.front());
    for (int i = 0; i < 3; ++i) {
      // The first occurrence of a directive counts, as browsers do.
      if (name != names[i] || seen[i]) continue;
      seen[i] = true;
      found[i].assign(tokens.begin() + 1, tokens.end());
    }
  }
  for (int i = 0; i < 3; ++i)
    if (seen[i]) return found[i];
  return {};
}

}  // namespace

NavigationPolicy::NavigationPolicy(std::string_view csp, std::string app_origin)
    : app_origin_(std::move(app_origin)) {
  for (const auto& token : frame_sources(csp)) {
    const std::string t = lower(token);
    if (t == "'self'") {
      self_ = true;
    } else if (t.size() > 1 && t.back() == ':' && t.find('/') == std::string::npos) {
      schemes_.push_back(t.substr(0, t.size() - 1));
    } else if (t.find("://") != std::string::npos) {
      // An origin, possibly with a path: frames are allowed by origin.
      auto url = http::parse_url(t);
      if (url && url->has_authority && !url->host.empty()) origins_.push_back(url->origin());
    }
    // '*', 'none' and keywords allow nothing more here: the frames we load are listed.
  }
}

bool NavigationPolicy::on_app_origin(std::string_view uri) const {
  return uri.size() > app_origin_.size() && uri.substr(0, app_origin_.size()) == app_origin_ &&
         uri[app_origin_.size()] == '/';
}

bool NavigationPolicy::main_frame_may_load(std::string_view uri) const { return on_app_origin(uri); }

bool NavigationPolicy::any_frame_may_load(std::string_view uri) const {
  if (on_app_origin(uri)) return true;
  // A frame's local documents take their creator's origin.
  if (uri == "about:srcdoc" || uri == "about:blank") return true;
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = lower(uri.substr(0, colon));
  for (const auto& s : schemes_)
    if (s == scheme) return true;
  if (self_ && scheme == "blob") {
    // A blob the app page made carries the app origin: "blob:quorvi-app://localhost/<uuid>".
    if (on_app_origin(uri.substr(colon + 1))) return true;
  }
  if (origins_.empty()) return false;
  auto url = http::parse_url(uri);
  if (!url || !url->has_authority || url->userinfo) return false;
  for (const auto& o : origins_)
    if (url->origin() == o) return true;
  return false;
}

}  // namespace quorvi::shell
