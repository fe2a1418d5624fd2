/*
 * Runs one fetch on a runtime worker and reports it to `sink` as a head, then data pieces, then an
 * end or an error. The returned handle and the worker share one Transfer, whose cancel flag the
 * HTTP callbacks check; a cancelled transfer still finishes with an error event. A streamed body
 * is pulled from the BodyPipe as the HTTP side asks for bytes. `done` runs after the last event.
 */
#include <openssl/evp.h>
#include <strings.h>

#include "platform/http/http.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/fetch.h"

namespace quorvi::shell {

using Json = nlohmann::ordered_json;

namespace {

// Filters both the page's request headers and the answer's, so the list also has cookie, host and
// length names that aren't hop-by-hop. Case is ignored, as HTTP header names require.
bool hop_by_hop(const std::string& name) {
  static const char* names[] = {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization",
                                "proxy-connection", "te", "trailer", "transfer-encoding", "upgrade", "host",
                                "content-length", "cookie", "set-cookie", "expect"};
  for (const char* n : names)
    if (strcasecmp(name.c_str(), n) == 0) return true;
  return false;
}

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes begun: 4 bytes give 4 * (6 / 3) = 8. EVP_EncodeBlock
  // also writes a NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

class Transfer final : public FetchHandle {
 public:
  void cancel() override {
    cancel_.cancel();
    // Wakes a read() that is waiting for the page and refuses later pieces. The weak pointer keeps
    // the handle from holding the pipe alive.
    if (auto b = body_.lock()) b->close();
  }
  http::Cancel cancel_;
  std::weak_ptr<BodyPipe> body_;
};

}  // namespace

std::shared_ptr<FetchHandle> start_fetch(FetchRequest request, std::function<void(const std::string&, Json)> sink,
                                         std::function<void()> done, std::shared_ptr<BodyPipe> body) {
  auto transfer = std::make_shared<Transfer>();
  transfer->body_ = body;
  runtime::spawn([transfer, request = std::move(request), sink = std::move(sink), done = std::move(done),
                  body = std::move(body)]() mutable {
    http::Request r;
    r.method = request.method;
    r.url = request.url;
    for (const auto& [k, v] : request.headers)
      if (!hop_by_hop(k)) r.headers.emplace_back(k, v);
    // A pipe takes precedence over inline text.
    if (body) {
      r.body = http::StreamBody{body->length(), [body, cancel = transfer->cancel_](char* buffer, std::size_t size) {
                                  return body->read(buffer, size, cancel);
                                }};
    } else if (request.body) {
      r.body = std::move(*request.body);
    }
    // The page sets its own time-outs; a stream may stay open for as long as it needs.
    r.total_timeout = std::chrono::milliseconds(0);
    r.cancel = transfer->cancel_;
    const std::string id = request.id;
    bool headed = false;
    auto status = http::perform_streaming(
        r,
        [&](int code, const http::Headers& headers) {
          Json h = Json::array();
          for (const auto& [k, v] : headers)
            if (!hop_by_hop(k)) h.push_back(Json::array({k, v}));
          headed = true;
          sink("fetch", Json{{"id", id}, {"type", "head"}, {"status", code}, {"headers", h}});
          return !transfer->cancel_.cancelled();
        },
        [&](std::string_view bytes) {
          if (transfer->cancel_.cancelled()) return false;
          sink("fetch", Json{{"id", id}, {"type", "data"}, {"base64", base64(bytes)}});
          return true;
        });
    if (!status || transfer->cancel_.cancelled()) {
      // Never the URL's path, query or any header: the description is built without them.
      sink("fetch", Json{{"id", id}, {"type", "error"}, {"message", "network error"}});
    } else {
      // A success without a head becomes an error, so the page gets an end only after a head.
      if (!headed) sink("fetch", Json{{"id", id}, {"type", "error"}, {"message", "network error"}});
      else sink("fetch", Json{{"id", id}, {"type", "end"}});
    }
    // Pieces still on their way are refused: the request is over.
    if (body) body->close();
    done();
  });
  return transfer;
}

}  // namespace quorvi::shell
