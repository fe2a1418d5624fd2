#pragma once
// Process start-up: the registrations, the setup step and the two shell callbacks.
#include <functional>

#include "app/dispatcher.h"
#include "features/auth/mod.h"
#include "features/capture/mod.h"
#include "features/updates/mod.h"
#include "platform/shell/shell.h"

namespace quorvi::app {

// The three state objects, each created once, before the application is built.
struct States {
  std::shared_ptr<features::auth::Auth> auth;
  std::shared_ptr<features::capture::Capture> capture;
  std::shared_ptr<features::updates::DesktopUpdater> updater;
};
States make_states();

// Registers every feature's command bodies.
void register_commands(Dispatcher& dispatcher, const States& states);

// Assembles the builder in the fixed registration order.
shell::Builder assemble(std::shared_ptr<Dispatcher> dispatcher, const States& states);

Status setup_app(shell::App& app);
void on_deep_link_urls(shell::App& app, const std::string& payload);
void on_run_event(shell::App& app, const shell::RunEvent& event);

// Builds the context on a thread with an 8 MiB stack; ends the process with 101 if that fails.
shell::Context build_context_on_thread(const std::function<shell::Context()>& make);

// Reads a deep-link payload: a JSON array of absolute URLs, or nothing at all.
std::optional<std::vector<std::string>> parse_deep_link_payload(const std::string& payload);

}  // namespace quorvi::app
