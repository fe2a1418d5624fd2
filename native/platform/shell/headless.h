#pragma once
// The headless backend: no display. Windows, schemes, the command channel and events are
// kept in memory; a scripted page can post messages as any window.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>

#include "platform/shell/core.h"

namespace quorvi::shell {

struct Delivery {
  std::string channel;  // "event" or "fetch"
  Json payload;
};

class HeadlessWindow final : public Window {
 public:
  // `app` hears of shows and the end of the window (null: nobody does).
  HeadlessWindow(WindowConfig config, std::string secret, AppBase* app = nullptr);
  const std::string& label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  bool is_visible() const override;
  Status set_size(Size size) override;
  Status set_position(Point origin) override;
  Result<Rect> outer_frame() const override;
  Status set_always_on_top(bool on) override;
  void on_close_requested(std::function<bool()> handler) override;
  void close() override;

  // Test side.
  const WindowConfig& config() const { return config_; }
  const std::string& secret() const { return secret_; }
  bool focused() const;
  bool always_on_top() const;
  bool closed() const;
  // The user clicks the close button; returns whether the window was destroyed.
  bool user_close();
  std::vector<Delivery> deliveries() const;
  void record(Delivery d);
  std::function<void()> on_destroy;
  // Makes show/hide/focus fail (to test that callers ignore or report it).
  bool fail_requests = false;

 private:
  WindowConfig config_;
  std::string secret_;
  AppBase* app_;
  mutable std::mutex m_;
  bool visible_ = true;
  bool focused_ = false;
  bool on_top_ = false;
  bool closed_ = false;
  Rect frame_;
  std::function<bool()> close_handler_;
  std::vector<Delivery> deliveries_;
};

class HeadlessTray final : public Tray {
 public:
  explicit HeadlessTray(std::vector<TrayItem> items, std::function<void(const std::string&)> on_item)
      : items_(std::move(items)), on_item_(std::move(on_item)) {}
  Status set_items(std::vector<TrayItem> items) override;
  Status set_enabled(const std::string& id, bool enabled) override;
  Status set_text(const std::string& id, const std::string& text) override;
  std::vector<TrayItem> items() const override;
  bool shown() const override { return shown_; }
  void set_shown(bool shown) { shown_ = shown; }
  // The user picks a menu item (runs the handler on the calling thread: call it on "main").
  void click(const std::string& id);

 private:
  mutable std::mutex m_;
  std::vector<TrayItem> items_;
  std::function<void(const std::string&)> on_item_;
  std::atomic<bool> shown_{true};
};

struct RecordedMessage {
  std::string title, text;
  MessageKind kind;
};

class HeadlessApp final : public AppBase, public runtime::MainExecutor {
 public:
  HeadlessApp(Context context, const Builder& builder);
  ~HeadlessApp() override;

  runtime::MainExecutor& main_executor() override { return *this; }
  void post(runtime::Task task) override;

  std::shared_ptr<Window> window(const std::string& label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  void restart(const std::string& program_path) override;
  void message(const std::string& title, const std::string& text, MessageKind kind) override;
  void save_file(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;
  Status open_url(const std::string& url) override;
  Result<std::shared_ptr<Tray>> create_tray(const std::string& id, std::vector<TrayItem> items,
                                            std::function<void(const std::string&)> on_item) override;
  std::vector<Monitor> monitors() const override;
  std::optional<Point> cursor_position() const override;
  std::string media_base() const override { return "quorvi-audio://localhost/"; }
  int run(RunEventHandler on_event) override;

  // ---- test side ----
  // Creates the configured windows and runs the setup step, as the gtk loop does when ready;
  // `start` is what `run` does before it loops.
  Status start(RunEventHandler on_event);
  // Runs queued main-thread tasks until none is left (or until `timeout` passes without one).
  std::size_t pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Pumps until `done` is true or `timeout` passes.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The page in window `label` posts a message with that window's secret (or `secret`).
  std::future<std::string> post_as(const std::string& label, const std::string& text,
                                   std::optional<std::string> secret = std::nullopt);
  // Invokes a command as the page of `label` would; the future holds the reply envelope.
  std::future<std::string> invoke_as(const std::string& label, const std::string& cmd, const Json& args = Json::object());
  // A scheme request from the web view `label`; the future holds the response.
  std::future<SchemeResponse> request_scheme(const std::string& label, const std::string& url,
                                             const std::string& method = "GET", std::string body = {});
  // Exit requests from outside (Ctrl+Q, a signal, the session ending).
  bool simulate_exit_request(std::optional<int> code) { return exit_requested(code); }
  void simulate_reopen() { reopen(); }
  void simulate_deep_link(const std::string& payload) { dispatch_native_event("deep-link://new-url", payload); }
  std::shared_ptr<HeadlessWindow> headless_window(const std::string& label);
  std::shared_ptr<HeadlessTray> tray() const;
  std::vector<RecordedMessage> messages() const;
  std::vector<std::string> opened_urls() const;
  std::optional<int> exit_code() const;
  std::optional<std::string> restarted_with() const;

  std::vector<Monitor> fake_monitors;
  std::optional<Point> fake_cursor;
  std::function<std::optional<std::string>(const SaveDialogOptions&)> answer_save_dialog;
  std::function<Status(const std::string&)> answer_open_url;
  bool fail_tray = false;

 protected:
  void deliver_to_page(const std::string& label, const std::string& channel, const Json& payload) override;
  void quit_loop(int code) override;
  std::vector<std::string> window_labels() const override;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<runtime::Task> queue_;
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  std::shared_ptr<HeadlessTray> tray_;
  std::vector<RecordedMessage> messages_;
  std::vector<std::string> opened_;
  std::optional<int> exit_code_;
  std::optional<std::string> restarted_;
};

}  // namespace quorvi::shell
