#pragma once
// The application context: fixed at build time, produced once at start.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvi::shell {

struct Rgba {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

// Transparent: the title bar has no surface of its own and shows the window's background
// colour, the page starting below it. Overlay: the page runs under the title bar.
enum class TitleBarStyle { Visible, Transparent, Overlay };

struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // a page of the embedded assets (may carry a query)
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool transparent = false;
  bool skip_taskbar = false;
  bool hidden_title = false;
  bool zoom_hotkeys = false;
  bool drag_drop = true;            // files dropped onto the page reach it
  bool incognito = false;           // an ephemeral web data store
  bool javascript_disabled = false;
  bool create_at_start = true;
  Rgba background;
};

// One embedded file: raw brotli stream, looked up by exact path.
struct Asset {
  std::string_view path;
  const unsigned char* data;
  std::size_t size;
};

struct CapabilityGrant {
  std::string label;                       // window label
  bool events = false;                     // listen / emit
  bool http = false;                       // the page's native fetch
  std::vector<std::string> http_scope;     // URL patterns ("<origin>/**")
  // Every granted area, events and http included: "events", "http", "app", "windows",
  // "webviews", "menus", "tray", "images", "paths", "resources".
  std::vector<std::string> areas;

  bool allows(std::string_view area) const {
    for (const auto& a : areas)
      if (a == area) return true;
    return false;
  }
};

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::vector<std::string> icons;   // relative to native/, the folder of the package
  std::string dev_url;              // the development page source
  std::string frontend_dist;        // the web client's build output, relative to native/
  std::vector<WindowConfig> windows;
  std::string csp;
  std::vector<std::string> deep_link_schemes;
  std::string updater_pubkey;
  bool updater_require_signed_version = true;
  std::vector<CapabilityGrant> capabilities;
  // Build settings that the native side needs as well.
  std::string api_base_url;
  std::string workspace_web_url;
  std::string update_base_url;
  bool development = false;
  bool allow_automation = false;
  // Embedded web assets (sorted by path).
  const Asset* assets = nullptr;
  std::size_t asset_count = 0;

  const CapabilityGrant* grant(std::string_view label) const {
    for (const auto& g : capabilities)
      if (g.label == label) return &g;
    return nullptr;
  }
};

}  // namespace quorvi::shell
