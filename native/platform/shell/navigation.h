#pragma once
// Where the page's frames may go. The main frame never leaves the app origin; a sub-frame
// loads what the page's content-security policy allows in frames (`frame-src`, else
// `child-src`, else `default-src`), plus its `srcdoc` document. Backends ask at the two points where WebKit decides: a navigation action
// (which does not say which frame it is for) and the response of a main-frame load.
#include <string>
#include <string_view>
#include <vector>

namespace quorvi::shell {

class NavigationPolicy {
 public:
  // `csp` is the page's policy header; `app_origin` the origin the embedded assets live on.
  NavigationPolicy(std::string_view csp, std::string app_origin);

  // A navigation in some frame: true when at least a sub-frame may load `uri`. Anything
  // refused here is refused for every frame, before a request is made.
  bool any_frame_may_load(std::string_view uri) const;
  // The main frame: only the app origin.
  bool main_frame_may_load(std::string_view uri) const;

 private:
  bool on_app_origin(std::string_view uri) const;
  std::string app_origin_;
  std::vector<std::string> schemes_;  // "blob", "quorvi-visual"
  std::vector<std::string> origins_;  // "https://workspace.example"
  bool self_ = false;
};

}  // namespace quorvi::shell
