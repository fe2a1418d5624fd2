/*
 * Runs the application without a display: windows and the tray are plain records behind locks, and
 * requests to the system are noted down or answered by hooks that a test sets. Work enters one
 * queue through post() and runs on whichever thread calls run() or pump(). Page messages and
 * scheme requests go through the same AppBase handlers that serve a page, with replies coming back
 * as futures. Those futures may need the queue pumped before they are ready. The app's lock may be
 * held while a window's lock is taken, so windows call the app only after letting go of their own.
 */
#include "platform/shell/headless.h"

#include <algorithm>

namespace quorvi::shell {

namespace {
Status refused() { return Err("the window refused the request"); }
}  // namespace

HeadlessWindow::HeadlessWindow(WindowConfig config, std::string secret, AppBase* app)
    : config_(std::move(config)), secret_(std::move(secret)), app_(app) {
  visible_ = config_.visible;
  // A window that starts hidden does not start focused, whatever its config says.
  focused_ = config_.visible && config_.focused;
  on_top_ = config_.always_on_top;
  frame_ = Rect{0, 0, config_.width, config_.height};
}

Status HeadlessWindow::show() {
  {
    std::lock_guard lk(m_);
    // fail_requests lets a test see how callers deal with a refusal; a closed window refuses in
    // the same way.
    if (fail_requests || closed_) return refused();
    visible_ = true;
  }
  // Called after the lock is released: the app may look this window up, which takes the app's lock
  // and then this one.
  if (app_) app_->window_shown(config_.label);
  return Ok();
}
Status HeadlessWindow::hide() {
  std::lock_guard lk(m_);
  if (fail_requests || closed_) return refused();
  visible_ = false;
  // Hiding takes the focus away, and show() does not give it back.
  focused_ = false;
  return Ok();
}
Status HeadlessWindow::set_focus() {
  std::lock_guard lk(m_);
  if (fail_requests || closed_) return refused();
  focused_ = true;
  return Ok();
}
bool HeadlessWindow::is_visible() const {
  std::lock_guard lk(m_);
  return visible_ && !closed_;
}
Status HeadlessWindow::set_size(Size size) {
  std::lock_guard lk(m_);
  if (fail_requests || closed_) return refused();
  frame_.width = size.width;
  frame_.height = size.height;
  return Ok();
}
Status HeadlessWindow::set_position(Point origin) {
  std::lock_guard lk(m_);
  if (fail_requests || closed_) return refused();
  frame_.x = origin.x;
  frame_.y = origin.y;
  return Ok();
}
Result<Rect> HeadlessWindow::outer_frame() const {
  std::lock_guard lk(m_);
  if (fail_requests || closed_) return Err("the window refused the request");
  return frame_;
}
Status HeadlessWindow::set_always_on_top(bool on) {
  std::lock_guard lk(m_);
  if (fail_requests || closed_) return refused();
  on_top_ = on;
  return Ok();
}
void HeadlessWindow::on_close_requested(std::function<bool()> handler) {
  std::lock_guard lk(m_);
  close_handler_ = std::move(handler);
}
void HeadlessWindow::close() {
  std::function<void()> destroyed;
  {
    std::lock_guard lk(m_);
    // A second close stops here, so the app and on_destroy hear of the closing once.
    if (closed_) return;
    closed_ = true;
    visible_ = false;
    // Copied under the lock and run without it, so the callback can ask this window for its state.
    destroyed = on_destroy;
  }
  if (app_) app_->window_destroyed(config_.label);
  if (destroyed) destroyed();
}
bool HeadlessWindow::focused() const {
  std::lock_guard lk(m_);
  return focused_;
}
bool HeadlessWindow::always_on_top() const {
  std::lock_guard lk(m_);
  return on_top_;
}
bool HeadlessWindow::closed() const {
  std::lock_guard lk(m_);
  return closed_;
}
// Closing as a user would: the handler may refuse by returning false, and then the window stays
// open. Without a handler it closes. close() itself does not ask the handler.
bool HeadlessWindow::user_close() {
  std::function<bool()> handler;
  {
    std::lock_guard lk(m_);
    handler = close_handler_;
  }
  if (handler && !handler()) return false;
  close();
  return true;
}
std::vector<Delivery> HeadlessWindow::deliveries() const {
  std::lock_guard lk(m_);
  return deliveries_;
}
void HeadlessWindow::record(Delivery d) {
  std::lock_guard lk(m_);
  deliveries_.push_back(std::move(d));
}

Status HeadlessTray::set_items(std::vector<TrayItem> items) {
  std::lock_guard lk(m_);
  items_ = std::move(items);
  return Ok();
}
Status HeadlessTray::set_enabled(const std::string& id, bool enabled) {
  std::lock_guard lk(m_);
  for (auto& i : items_)
    if (i.id == id) {
      i.enabled = enabled;
      return Ok();
    }
  return Err("no menu item " + id);
}
Status HeadlessTray::set_text(const std::string& id, const std::string& text) {
  std::lock_guard lk(m_);
  for (auto& i : items_)
    if (i.id == id) {
      i.text = text;
      return Ok();
    }
  return Err("no menu item " + id);
}
std::vector<TrayItem> HeadlessTray::items() const {
  std::lock_guard lk(m_);
  return items_;
}
void HeadlessTray::click(const std::string& id) {
  std::function<void(const std::string&)> h;
  {
    std::lock_guard lk(m_);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const TrayItem& i) { return i.id == id; });
    // An unknown or disabled item does nothing.
    if (it == items_.end() || !it->enabled) return;
    h = on_item_;
  }
  // Runs outside the lock, so the handler can change the menu it was called from.
  if (h) h(id);
}

HeadlessApp::HeadlessApp(Context context, const Builder& builder) : AppBase(std::move(context), builder) {}
HeadlessApp::~HeadlessApp() = default;

void HeadlessApp::post(runtime::Task task) {
  // Notified under the lock: a test may destroy the app right after its last reply.
  std::lock_guard lk(m_);
  queue_.push_back(std::move(task));
  cv_.notify_all();
}

std::shared_ptr<Window> HeadlessApp::window(const std::string& label) { return headless_window(label); }

// Closed windows stay in windows_ and are skipped here, so a label can be used again once its
// window has closed.
std::shared_ptr<HeadlessWindow> HeadlessApp::headless_window(const std::string& label) {
  std::lock_guard lk(m_);
  for (auto& w : windows_)
    if (w->label() == label && !w->closed()) return w;
  return nullptr;
}

Result<std::shared_ptr<Window>> HeadlessApp::create_window(const WindowConfig& config) {
  // Looked up before the lock below is taken, because headless_window takes the same lock itself.
  if (headless_window(config.label)) return Err("a window labelled " + config.label + " already exists");
  auto w = std::make_shared<HeadlessWindow>(config, make_secret(), this);
  std::lock_guard lk(m_);
  windows_.push_back(w);
  return std::shared_ptr<Window>(w);
}

std::vector<std::string> HeadlessApp::window_labels() const {
  std::lock_guard lk(m_);
  std::vector<std::string> out;
  for (auto& w : windows_)
    if (!w->closed()) out.push_back(w->label());
  return out;
}

void HeadlessApp::deliver_to_page(const std::string& label, const std::string& channel, const Json& payload) {
  // A payload for an unknown or closed window is dropped without an error.
  if (auto w = headless_window(label)) w->record({channel, payload});
}

void HeadlessApp::quit_loop(int code) {
  {
    std::lock_guard lk(m_);
    // The code does not pass through the queue: run() sees it before it takes another task.
    exit_code_ = code;
  }
  cv_.notify_all();
}

void HeadlessApp::restart(const std::string& program_path) {
  // The path is recorded only if the app agrees to exit.
  if (!exit_requested(kRestartCode)) return;
  std::lock_guard lk(m_);
  restarted_ = program_path;
}

void HeadlessApp::message(const std::string& title, const std::string& text, MessageKind kind) {
  std::lock_guard lk(m_);
  messages_.push_back({title, text, kind});
}

void HeadlessApp::save_file(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  // Posted and not answered at once, so done runs from the queue after save_file has returned, as
  // it would with a real dialog. Without a hook the answer is empty, which callers see as a
  // cancelled dialog.
  post([this, options, done = std::move(done)] {
    std::optional<std::string> answer;
    if (answer_save_dialog) answer = answer_save_dialog(options);
    done(answer);
  });
}

Status HeadlessApp::open_url(const std::string& url) {
  {
    std::lock_guard lk(m_);
    // Noted before the hook answers, so a URL that the hook refuses is in the list too.
    opened_.push_back(url);
  }
  if (answer_open_url) return answer_open_url(url);
  return Ok();
}

Result<std::shared_ptr<Tray>> HeadlessApp::create_tray(const std::string& id, std::vector<TrayItem> items,
                                                        std::function<void(const std::string&)> on_item) {
  if (fail_tray) return Err("the status-bar icon could not be created");
  auto t = std::make_shared<HeadlessTray>(std::move(items), std::move(on_item));
  std::lock_guard lk(m_);
  tray_ = t;
  return std::shared_ptr<Tray>(t);
}

std::vector<Monitor> HeadlessApp::monitors() const {
  // With no monitors set by the test there is one of 1920 by 1080, whose visible part is 30 lower
  // in height.
  if (!fake_monitors.empty()) return fake_monitors;
  Monitor m;
  m.frame = {0, 0, 1920, 1080};
  m.visible_frame = {0, 0, 1920, 1050};
  return {m};
}

std::optional<Point> HeadlessApp::cursor_position() const { return fake_cursor; }

Status HeadlessApp::start(RunEventHandler on_event) {
  on_event_ = std::move(on_event);
  for (const auto& wc : context_.windows) {
    if (!wc.create_at_start) continue;
    auto w = create_window(wc);
    // The first window that cannot be created ends the start, and setup does not run.
    if (!w) return Err(w.error());
  }
  return run_setup();
}

int HeadlessApp::run(RunEventHandler on_event) {
  if (auto st = start(std::move(on_event)); !st) {
    std::fprintf(stderr, "error while running the application: %s\n", st.error().c_str());
    return 101;
  }
  for (;;) {
    runtime::Task t;
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [&] { return !queue_.empty() || exit_code_.has_value(); });
      // Checked before the queue, so tasks still waiting when the exit code is set are not run.
      if (exit_code_) return *exit_code_;
      t = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run without the lock, because a task may post further tasks.
    t();
  }
}

std::size_t HeadlessApp::pump(std::chrono::milliseconds wait) {
  std::size_t n = 0;
  {
    std::unique_lock lk(m_);
    // Waits for the first task only; after that the loop drains the queue without waiting.
    if (queue_.empty() && wait.count() > 0) cv_.wait_for(lk, wait, [&] { return !queue_.empty(); });
  }
  for (;;) {
    runtime::Task t;
    {
      std::lock_guard lk(m_);
      if (queue_.empty()) return n;
      t = std::move(queue_.front());
      queue_.pop_front();
    }
    t();
    // Tasks posted by a running task count in the same call: one task that posts another gives 2.
    ++n;
  }
}

bool HeadlessApp::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Short waits let done() be asked again even when no task arrives. The deadline is checked
    // between pumps, so a slow task can run past it.
    pump(std::chrono::milliseconds(5));
  }
  return true;
}

std::future<std::string> HeadlessApp::post_as(const std::string& label, const std::string& text,
                                              std::optional<std::string> secret) {
  // Shared with the reply callback, which may run after this function has returned.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto fut = promise->get_future();
  auto w = headless_window(label);
  if (!w) {
    promise->set_value(envelope_err("no such window"));
    return fut;
  }
  // The message is checked against the secret of the window it came from.
  std::string expected = w->secret();
  std::string sent_text = text;
  if (secret) {
    Json j = Json::parse(text, nullptr, false);
    // Replacing the secret lets a test send a message under a different one. Text that is not a
    // JSON object has no place for it and goes out unchanged.
    if (j.is_object()) {
      j["secret"] = *secret;
      sent_text = j.dump();
    }
  }
  handle_page_message(label, expected, sent_text, [promise](std::string reply) { promise->set_value(reply); });
  return fut;
}

std::future<std::string> HeadlessApp::invoke_as(const std::string& label, const std::string& cmd, const Json& args) {
  auto w = headless_window(label);
  // With no such window the secret does not matter: post_as looks the window up again and replies
  // with an error.
  Json msg = {{"kind", "invoke"}, {"cmd", cmd}, {"args", args}, {"secret", w ? w->secret() : ""}};
  return post_as(label, msg.dump());
}

std::future<SchemeResponse> HeadlessApp::request_scheme(const std::string& label, const std::string& url,
                                                        const std::string& method, std::string body) {
  struct Responder final : SchemeResponder {
    std::promise<SchemeResponse> p;
    std::atomic<bool> done{false};
    void respond(SchemeResponse r) override {
      // A promise accepts one value and throws on a second, so later answers are ignored.
      if (!done.exchange(true)) p.set_value(std::move(r));
    }
  };
  auto r = std::make_shared<Responder>();
  auto fut = r->p.get_future();
  SchemeRequest req;
  req.url = url;
  req.method = method;
  req.body = std::move(body);
  req.window_label = label;
  auto colon = url.find(':');
  handle_scheme(colon == std::string::npos ? "" : url.substr(0, colon), std::move(req), r);
  return fut;
}

std::shared_ptr<HeadlessTray> HeadlessApp::tray() const {
  std::lock_guard lk(m_);
  return tray_;
}
std::vector<RecordedMessage> HeadlessApp::messages() const {
  std::lock_guard lk(m_);
  return messages_;
}
std::vector<std::string> HeadlessApp::opened_urls() const {
  std::lock_guard lk(m_);
  return opened_;
}
std::optional<int> HeadlessApp::exit_code() const {
  std::lock_guard lk(m_);
  return exit_code_;
}
std::optional<std::string> HeadlessApp::restarted_with() const {
  std::lock_guard lk(m_);
  return restarted_;
}

Result<std::unique_ptr<App>> make_headless_app(Context context, const Builder& builder) {
  return std::unique_ptr<App>(new HeadlessApp(std::move(context), builder));
}

}  // namespace quorvi::shell
