#pragma once
// The headless application as the suites build it: the product's context, the built app,
// and commands and events seen from a page.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/headless.h"

namespace quorvi::testing {

// The product's names and main window; both windows may use events, only main the native
// fetch (with no scope).
inline shell::Context app_context() {
  shell::Context c;
  c.product_name = "Quorvi";
  c.identifier = "app.quorvi.desktop";
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Quorvi";
  c.windows.push_back(main);
  c.capabilities.push_back({"main", true, true, {}});
  c.capabilities.push_back({"recorder", true, false, {}});
  return c;
}

// The app context with a page policy and main's fetch scoped to the local service.
inline shell::Context test_context() {
  shell::Context c = app_context();
  c.csp = "default-src 'self'";
  c.capabilities[0].http_scope = {"http://127.0.0.1:4000/**"};
  return c;
}

inline std::unique_ptr<shell::HeadlessApp> headless(const shell::Builder& b, shell::Context c = test_context()) {
  auto app = b.build_headless(std::move(c));
  return std::unique_ptr<shell::HeadlessApp>(static_cast<shell::HeadlessApp*>(app->release()));
}

// Waits for a reply envelope while pumping the main-thread queue.
template <typename J = nlohmann::ordered_json>
J reply(shell::HeadlessApp& app, std::future<std::string> f,
        std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  app.pump_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout);
  return J::parse(f.get());
}

// Events delivered to window `label` (all of them, or those named `name`), as (name, payload).
inline std::vector<std::pair<std::string, shell::Json>> events(shell::HeadlessApp& app, const std::string& label,
                                                               const std::string& name = "") {
  std::vector<std::pair<std::string, shell::Json>> out;
  auto w = app.headless_window(label);
  if (!w) return out;
  for (const auto& d : w->deliveries()) {
    if (d.channel != "event") continue;
    std::string ev = d.payload.value("event", "");
    if (name.empty() || ev == name) out.emplace_back(ev, d.payload.value("payload", shell::Json()));
  }
  return out;
}

}  // namespace quorvi::testing
