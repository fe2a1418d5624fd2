#pragma once
// What both backends share: state objects, the command channel with its secret check,
// capability checks, event routing, the page's fetch and run-event handling.
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/shell/shell.h"

namespace quorvi::shell {

// A per-web-view secret: 32 random bytes as hex.
std::string make_secret();

// The two halves of the page's bridge, injected into the top frame of app-origin pages: `page`
// (window.__quorviNative, in the page's own world, no secret) and `world` (the channel's end,
// in the isolated world kBridgeWorld, which alone holds the secret).
struct BridgeScripts {
  std::string page;
  std::string world;
};
BridgeScripts bridge_scripts(const std::string& secret, const std::string& label, const std::string& media_base,
                             bool with_fetch);
inline constexpr const char* kBridgeWorld = "quorvi-bridge";

// The app origin that the embedded assets are served from.
inline constexpr const char* kAppScheme = "quorvi-app";
inline constexpr const char* kAppOrigin = "quorvi-app://localhost";
// Where the bridge's world posts the pieces of a request body, as raw bytes: kBodyPath + token.
inline constexpr const char* kBodyPath = "/.quorvi-body/";

// Events a hidden window gets only its newest payload of, once it is shown again: the live
// recording state comes ten times a second, and a page nobody sees needs only the last one.
inline constexpr std::array<std::string_view, 1> kHeldWhileHidden = {"capture-state"};

class AppBase : public App {
 public:
  AppBase(Context context, const Builder& builder);
  ~AppBase() override;

  const Context& context() const override { return context_; }
  void listen_native(const std::string& event, std::function<void(const std::string&)> handler) override;
  void emit(const std::string& event, const Json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  void request_exit(int code) override;

  // A web view posted `text`; `label` is the web view's own label, `secret` the secret given
  // to it. `reply` receives the JSON envelope text, exactly once, on the main thread.
  void handle_page_message(const std::string& label, const std::string& secret, const std::string& text,
                           std::function<void(std::string)> reply);
  // The page of window `label` is gone (a new document): its fetches end.
  void cancel_fetches(const std::string& label);

  // Downloads: the main window's top document announces each click on a download link (a
  // blob: URL of the app origin, or a data: URL) just before the web view starts it. Only an
  // announced download is let through; `take` uses the announcement up. Main thread only.
  bool download_announced(const std::string& label, const std::string& url) const;
  bool take_download(const std::string& label, const std::string& url);
  static bool downloadable_url(const std::string& url);

  // The shell's own events (deep links): runs native listeners on the main thread.
  void dispatch_native_event(const std::string& event, const std::string& payload);

  // Answers a request to one of the registered schemes (or the app scheme).
  void handle_scheme(const std::string& scheme, SchemeRequest request, std::shared_ptr<SchemeResponder> responder);
  bool has_scheme(const std::string& scheme) const;
  const std::vector<SchemeRegistration>& schemes() const { return schemes_; }

  // The backends' windows report these (main thread): a shown window gets what was held for
  // it, before anything emitted later; a destroyed one drops it.
  void window_shown(const std::string& label);
  void window_destroyed(const std::string& label);

  // Runs the setup step (after the configured windows exist).
  Status run_setup();
  // An exit request from the user or the system; returns whether it was accepted.
  bool exit_requested(std::optional<int> code);
  void reopen();

  // The policy header of HTML answers (the gtk backend adds its loopback media origin).
  virtual std::string media_csp() const;

  // Windows: the page to load for a configured URL.
  std::string page_url(const std::string& url) const;

 protected:
  // Backend hooks.
  virtual void deliver_to_page(const std::string& label, const std::string& channel, const Json& payload) = 0;
  virtual void quit_loop(int code) = 0;
  virtual std::vector<std::string> window_labels() const = 0;

  void emit_run_event(const RunEvent& event);

  Context context_;
  std::vector<SchemeRegistration> schemes_;
  std::function<Status(App&)> setup_;
  CommandHandler invoke_;
  RunEventHandler on_event_;

 private:
  void handle_invoke(const std::string& label, const Json& msg, std::function<void(std::string)> reply);
  void handle_fetch(const std::string& label, const Json& msg, std::function<void(std::string)> reply);
  void handle_fetch_cancel(const std::string& label, const Json& msg, std::function<void(std::string)> reply);
  // A piece of a request body, posted by the bridge's world to kBodyPath + its token.
  void handle_body_piece(SchemeRequest request, std::shared_ptr<SchemeResponder> responder);
  // An event to one window's page, or held while that window is hidden.
  void deliver_event(const std::string& label, const std::string& event, Json envelope);
  void flush_held(const std::string& label);

  std::mutex listeners_m_;
  std::unordered_map<std::string, std::vector<std::function<void(const std::string&)>>> native_listeners_;

  struct FetchState;
  std::mutex fetch_m_;
  std::unordered_map<std::string, std::shared_ptr<FetchState>> fetches_;
  std::unordered_map<std::string, std::weak_ptr<FetchState>> bodies_;  // by the body's token

  struct Announced {
    std::string url;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Announced> downloads_;

  struct Held {
    std::string event;
    Json envelope;
  };
  std::mutex held_m_;
  // By window label, oldest first; one entry per event name.
  std::unordered_map<std::string, std::vector<Held>> held_;
};

// Reply envelopes for the page.
std::string envelope_ok(const Json& value);
std::string envelope_err(const std::string& error);

}  // namespace quorvi::shell
