/*
 * Connects the updater to the application and its command dispatcher. Each command goes through
 * updater_of, which gives the updater a callback that builds its settings and its services for
 * fetching, locking, installing and restarting. The callback and some of those services hold the
 * App by reference, so it must outlive them.
 */
#include "features/updates/mod.h"

#include "features/capture/mod.h"
#include "features/updates/feed_fetch.h"
#include "features/updates/install.h"

namespace quorvi::features::updates {

std::shared_ptr<DesktopUpdater> make_updater() { return std::make_shared<DesktopUpdater>(); }

namespace {

// The updater's settings and outside world, from the built application.
DesktopUpdater& updater_of(shell::App& app) {
  auto updater = app.state<DesktopUpdater>();
  updater->configure([&app] {
    const shell::Context& ctx = app.context();
    UpdaterSettings settings{ctx.updater_pubkey, ctx.updater_require_signed_version, ctx.update_base_url,
                             ctx.version, ""};
    // Linux's link to the running image leads to the old tree once an exchange has happened, so
    // the installer and the restart share this one resolved value. It may hold an error, which the
    // restart checks for itself.
    auto app_dir = app_dir_of("/proc/self/exe");
    UpdaterServices services;
    services.fetch = http_feed_fetch();
    services.lock_for_update = [&app]() -> Result<runtime::AsyncLock::Guard> {
      return app.state<capture::Capture>()->lock_for_update();
    };
    services.install = app_dir_installer(app_dir);
    services.restart = [&app, app_dir] {
      if (!app_dir) return;
      const std::string program = (*app_dir / "bin" / "quorvi").string();
      // The restart passes the quit guard; it runs where run events run.
      app.main_executor().post([&app, program] { app.restart(program); });
    };
    return std::make_pair(std::move(settings), std::move(services));
  });
  return *updater;
}


}  // namespace

void register_commands(app::Dispatcher& dispatcher) {
  dispatcher.register_body("desktop_update_check", [](const app::Invocation& inv) -> Result<app::Json> {
    return updater_of(inv.app).check(inv.window);
  });
  dispatcher.register_body("desktop_update_download", [](const app::Invocation& inv) -> Result<app::Json> {
    return updater_of(inv.app).download(inv.window, inv.args["version"].get<std::string>());
  });
  dispatcher.register_body("desktop_update_install", [](const app::Invocation& inv) -> Result<app::Json> {
    auto r = updater_of(inv.app).install(inv.window);
    if (!r) return Err(r.error());
    // Reached only on success; a failed install has returned its error above and is not
    // suppressed.
    inv.suppress_answer();
    return app::Json(nullptr);
  });
}

}  // namespace quorvi::features::updates
