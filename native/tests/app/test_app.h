#pragma once
#include <memory>

#include "platform/shell/headless.h"

namespace quorvi::testing {

// A context with the two windows' grants, enough for the shell's checks.
inline shell::Context test_context() {
  shell::Context c;
  c.product_name = "Quorvi";
  c.identifier = "app.quorvi.desktop";
  c.csp = "default-src 'self'";
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Quorvi";
  c.windows.push_back(main);
  c.capabilities.push_back({"main", true, true, {"http://127.0.0.1:4000/**"}});
  c.capabilities.push_back({"recorder", true, false, {}});
  return c;
}

inline std::unique_ptr<shell::HeadlessApp> headless(const shell::Builder& b, shell::Context c = test_context()) {
  auto app = b.build_headless(std::move(c));
  return std::unique_ptr<shell::HeadlessApp>(static_cast<shell::HeadlessApp*>(app->release()));
}

// Waits for a reply envelope while pumping the main-thread queue.
inline nlohmann::ordered_json reply(shell::HeadlessApp& app, std::future<std::string> f) {
  app.pump_until([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return nlohmann::ordered_json::parse(f.get());
}

}  // namespace quorvi::testing
