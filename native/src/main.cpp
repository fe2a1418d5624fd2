// The entry of the native process: assemble, build the context, build the app, run.
#include <unistd.h>

#include <cstdio>

#include "app/context.h"
#include "app/dispatcher.h"
#include "app/startup.h"
#include "features/auth/mod.h"
#include "features/capture/mod.h"
#include "features/updates/mod.h"
#include "platform/shell/gtk.h"

using namespace quorvi;

int main(int argc, char** argv) {
  shell::set_process_args(argc, argv);

  auto dispatcher = std::make_shared<app::Dispatcher>();
  app::States states = app::make_states();
  app::register_commands(*dispatcher, states);

  shell::Builder builder = app::assemble(dispatcher, states);
  shell::Context context = app::build_context_on_thread([] { return app::generated_context(); });

  auto built = shell::build_gtk_app(builder, std::move(context));
  if (!built) {
    std::fprintf(stderr, "Quorvi could not start: %s\n", built.error().c_str());
    std::fflush(nullptr);
    _exit(101);
  }
  int code = (*built)->run(&app::on_run_event);
  // Worker threads may still run: end without static destructors under them.
  std::fflush(nullptr);
  _exit(code);
}
