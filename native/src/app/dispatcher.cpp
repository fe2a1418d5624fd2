/*
 * Takes a command call from the shell to its registered body and sends back the answer. Decoding
 * happens on the calling thread; the window check, the body and the reply then form one closure,
 * which runs at once or on a worker as the table row says. The map of bodies has no lock, so
 * registration must be finished before calls arrive.
 */
#include "app/dispatcher.h"

#include "platform/runtime/runtime.h"

namespace quorvi::app {

void Dispatcher::register_body(const std::string& name, Body body) {
  if (!find_command(name)) std::abort();  // a programming error, found by the first test run
  bodies_[name] = std::move(body);
}

namespace {
void answer(const std::shared_ptr<shell::CommandReply>& reply, Result<Json> result) {
  if (result) {
    reply->ok(std::move(*result));
  } else {
    reply->err(std::move(result.error()));
  }
}

bool window_allowed(const CommandSpec& spec, const std::string& window) {
  switch (spec.rule) {
    case WindowRule::Main: return window == "main";
    case WindowRule::Recorder: return window == "recorder";
    case WindowRule::Any: return true;
  }
  return false;
}
}  // namespace

bool Dispatcher::handle(shell::App& app, shell::CommandCall call) const {
  const CommandSpec* spec = find_command(call.name);
  if (!spec) return false;
  auto it = bodies_.find(spec->name);
  // Returning false leaves the reply untouched, so the shell can reject the call itself without a
  // second answer.
  if (it == bodies_.end()) return false;
  auto decoded = decode_args(*spec, call.args);
  if (!decoded) {
    call.reply->err(decoded.error());
    return true;
  }
  Body body = it->second;
  // The closure may outlive this call, so it owns copies of what it needs; `app` is held by
  // reference and must outlive the work.
  auto run = [spec, body, &app, window = call.window_label, args = std::move(*decoded), reply = call.reply]() {
    // The window rule comes before any state or lock.
    if (!window_allowed(*spec, window)) {
      reply->err(spec->refusal);
      return;
    }
    Invocation inv{app, window, args};
    auto result = body(inv);
    // Only a success can stay unanswered: a body that asked for silence and then failed still
    // reports its error.
    if (result && *inv.no_answer) {
      // Never answered, never released: the process is being replaced.
      new std::shared_ptr<shell::CommandReply>(reply);
      return;
    }
    answer(reply, std::move(result));
  };
  if (spec->sync) {
    run();
  } else {
    runtime::spawn(std::move(run));
  }
  return true;
}

}  // namespace quorvi::app
