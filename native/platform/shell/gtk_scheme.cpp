// Answers to WebKit's scheme requests: the request read once, the answer given once.
#include <atomic>

#include "platform/shell/gtk_backend.h"

namespace quorvi::shell::gtk_backend {

namespace {

// Answers a WebKit scheme request once, on the main thread.
class WebKitResponder final : public SchemeResponder {
 public:
  // The extra reference keeps the request alive until the posted answer has run, however late that
  // is; finish's task drops it.
  WebKitResponder(runtime::MainExecutor& exec, WebKitURISchemeRequest* request)
      : exec_(exec), request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~WebKitResponder() override {
    // A responder that is dropped without an answer still sends a 500, so the page's request does
    // not hang.
    if (!done_.exchange(true)) {
      SchemeResponse r;
      r.status = 500;
      finish(std::move(r));
    }
  }
  void respond(SchemeResponse response) override {
    // exchange returns the earlier value, so when two threads answer at once only the first gets
    // through and the other answer is dropped.
    if (done_.exchange(true)) return;
    finish(std::move(response));
  }

 private:
  void finish(SchemeResponse response) {
    // The task gets the pointer and not this object, because it can run after the destructor,
    // which posts one itself.
    WebKitURISchemeRequest* req = request_;
    exec_.post([req, response = std::move(response)]() mutable {
      // The body moves into a heap string that the GBytes owns, so its bytes are not copied again;
      // the free function deletes it with the last reference.
      auto* bytes = new std::string(std::move(response.body));
      const std::size_t size = bytes->size();
      GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                                  [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
      // The stream holds its own reference from here on.
      g_bytes_unref(gbytes);
      WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      std::string content_type = "application/octet-stream";
      for (const auto& [k, v] : response.headers) {
        // Header names are compared without regard to case; if several match, the last sets the
        // type, and with none the generic binary type stays.
        if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0) content_type = v;
        soup_message_headers_append(headers, k.c_str(), v.c_str());
      }
      webkit_uri_scheme_response_set_status(resp, static_cast<guint>(response.status), nullptr);
      webkit_uri_scheme_response_set_content_type(resp, content_type.c_str());
      // The response takes ownership of the headers, so they are not released here.
      webkit_uri_scheme_response_set_http_headers(resp, headers);
      webkit_uri_scheme_request_finish_with_response(req, resp);
      g_object_unref(resp);
      g_object_unref(stream);
      // Balances the reference taken in the constructor.
      g_object_unref(req);
    });
  }
  runtime::MainExecutor& exec_;
  WebKitURISchemeRequest* request_;
  std::atomic<bool> done_{false};
};

}  // namespace

SchemeRequest scheme_request_of(WebKitURISchemeRequest* request) {
  SchemeRequest req;
  req.url = webkit_uri_scheme_request_get_uri(request);
  if (const char* m = webkit_uri_scheme_request_get_http_method(request)) req.method = m;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&it, &name, &value)) req.headers.emplace_back(name, value);
  }
  // Bodies here are a page's pieces of a request body, already in memory: read at once.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[64 * 1024];
    for (;;) {
      gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
      // Zero is the end of the stream and a negative count an error; both end the loop.
      if (n <= 0) break;
      req.body.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(body);
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view) {
    // Without a view, or with a view that has no window attached, the label keeps its default.
    if (auto* w = static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(view), "quorvi-window-raw")))
      req.window_label = w->label();
  }
  return req;
}

std::shared_ptr<SchemeResponder> webkit_responder(runtime::MainExecutor& exec, WebKitURISchemeRequest* request) {
  return std::make_shared<WebKitResponder>(exec, request);
}

}  // namespace quorvi::shell::gtk_backend
