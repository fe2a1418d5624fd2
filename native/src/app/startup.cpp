/*
 * Wires the features into one application and handles what reaches it while it runs. The same
 * States object has to go to both the command registration and the builder, so that commands and
 * managed state work on the same sign-in, capture and update objects. Once the app runs, the setup
 * step hooks deep links and prepares the capture window, and the run-event handler decides on
 * exits and reopening. The context is built separately, on a thread with a stack size of its own.
 */
#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "app/visual_scheme.h"
#include "features/auth/mod.h"
#include "features/capture/mod.h"
#include "features/capture/start.h"
#include "features/capture/upload.h"
#include "features/capture/window.h"
#include "features/notes/audio_scheme.h"
#include "features/updates/mod.h"
#include "platform/http/url.h"
#include "platform/runtime/runtime.h"

namespace quorvi::app {

// The capture state gets a callback instead of a stored owner, so a change of sign-in shows at the
// next call. The callback holds its own shared pointer, which keeps the sign-in state alive as
// long as it exists.
States make_states() {
  States s{features::auth::make_auth(), features::capture::make_capture(), features::updates::make_updater()};
  // Drafts belong to whoever is signed in right now.
  s.capture->owner_source = [auth = s.auth] { return features::auth::current_owner(*auth); };
  return s;
}

// Names registered through the dispatcher must be in the command table, or it aborts the process.
void register_commands(Dispatcher& dispatcher, const States& states) {
  features::auth::register_commands(dispatcher);
  features::capture::register_commands(dispatcher);
  features::capture::EngineServices engine;
  // This callback receives only the owner and no App, so it has to capture the sign-in state
  // itself.
  engine.capture_token = [auth = states.auth](const std::string& owner) {
    return features::auth::capture_token(*auth, owner);
  };
  engine.microphone_permission = [] { return features::auth::microphone_permission(); };
  features::capture::register_engine_commands(dispatcher, std::move(engine));
  features::capture::register_send_commands(dispatcher);
  features::updates::register_commands(dispatcher);
}

shell::Builder assemble(std::shared_ptr<Dispatcher> dispatcher, const States& states) {
  shell::Builder b;
  b.facility("opener").facility("http").facility("dialog").facility("deep-link").facility("updater");
  b.register_uri_scheme("quorvi-visual", [](shell::App& app, const shell::SchemeRequest& request) {
    return serve_visual_scheme(app.context(), request);
  });
  b.register_async_uri_scheme("quorvi-audio", &features::notes::serve_audio_scheme, /*media=*/true);
  b.manage(states.auth);
  b.manage(states.capture);
  b.manage(states.updater);
  // What sending a draft and the note-audio scheme need of sign-in.
  auto send = std::make_shared<features::capture::SendServices>();
  send->capture_token = [](shell::App& a, const std::string& owner) { return features::auth::capture_token(a, owner); };
  send->perform = [](const http::Request& r) { return features::auth::client().perform(r); };
  // State is filed by its type, so code holding the App finds this object by asking for
  // SendServices.
  b.manage(send);
  auto audio = std::make_shared<features::notes::AudioServices>();
  audio->token = [](shell::App& a) { return features::auth::token(a); };
  audio->perform_streaming = [](const http::Request& r, const http::OnHead& h, const http::OnData& d) {
    return features::auth::client().perform_streaming(r, h, d);
  };
  b.manage(audio);
  b.setup(&setup_app);
  // The handler shares ownership of the dispatcher, so the bodies live as long as a copy of this
  // handler does.
  b.invoke_handler([dispatcher](shell::App& app, shell::CommandCall call) {
    return dispatcher->handle(app, std::move(call));
  });
  return b;
}

// The result of the window setup is the result of the whole step. The listener keeps a reference
// to `app`, which must stay alive while events can arrive.
Status setup_app(shell::App& app) {
  app.listen_native("deep-link://new-url", [&app](const std::string& payload) { on_deep_link_urls(app, payload); });
  return features::capture::window::setup(app);
}

// All or nothing: one entry that is not a string or does not parse as a URL discards the whole
// list. Two good URLs followed by the number 5 give nullopt, while an empty array gives an empty
// list.
std::optional<std::vector<std::string>> parse_deep_link_payload(const std::string& payload) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line tests.
  Json j = Json::parse(payload, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& e : j) {
    if (!e.is_string()) return std::nullopt;
    std::string u = e.get<std::string>();
    auto parsed = http::parse_url(u);
    if (!parsed) return std::nullopt;
    urls.push_back(std::move(u));
  }
  return urls;
}

void on_deep_link_urls(shell::App& app, const std::string& payload) {
  auto urls = parse_deep_link_payload(payload);
  if (!urls) return;
  for (auto& url : *urls) {
    // Each URL becomes a task of its own with its own copy of the text, since the list is gone
    // once this function returns.
    runtime::spawn([&app, url] { features::auth::finish_sign_in(app, url); });
  }
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEventKind::ExitRequested:
      // A restart leaves before `allow_exit` is asked. The code is optional, so it is tested
      // before it is read; a request without one goes on to `allow_exit`.
      if (event.code && *event.code == shell::kRestartCode) return;
      if (!features::capture::window::allow_exit(app)) event.prevent();
      return;
    case shell::RunEventKind::Reopen:
      if (auto w = app.window("main")) {
        (void)w->show();
        (void)w->set_focus();
      }
      return;
    default:
      return;
  }
}

namespace {
// Lives on the stack of the function below, which joins the thread before returning, so the
// pointer given to the thread stays valid.
struct ContextJob {
  const std::function<shell::Context()>* make;
  shell::Context result;
};
}  // namespace

shell::Context build_context_on_thread(const std::function<shell::Context()>& make) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  ContextJob job{&make, {}};
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<ContextJob*>(p);
        // An exception that left the thread function would end in std::terminate, so it is turned
        // into a message and exit code 101 here. `_exit` does not flush stdio, hence the explicit
        // flush before it.
        try {
          j->result = (*j->make)();
        } catch (...) {
          std::fprintf(stderr, "the generated context panicked during its creation\n");
          std::fflush(nullptr);
          _exit(101);
        }
        return nullptr;
      },
      &job);
  // The attributes matter only while the thread is created, so they are released before the result
  // is checked, on success and failure alike.
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::fflush(nullptr);
    _exit(101);
  }
  // The context either comes back whole or its creation aborts the process.
  pthread_join(thread, nullptr);
  // A member of a local is not moved implicitly on return, so without std::move the whole context
  // would be copied. Reading it is correct only after the join.
  return std::move(job.result);
}

}  // namespace quorvi::app
