/*
 * Answers the page's audio requests from one of three sources chosen by the URL path: a draft
 * handed to the playback module, or a recording fetched from the service by job id or by share
 * token. A request from the main window moves to a task, which splits the URL, matches the route
 * and, for a recording, sends a ranged GET with the session token added on this side. The upstream
 * answer is checked at its head, at each chunk and again at the end, and its body is held in
 * memory until it is whole.
 */
#include "features/notes/audio_scheme.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "features/capture/playback.h"
#include "platform/runtime/runtime.h"

namespace quorvi::features::notes {

namespace playback = capture::playback;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct Target {
  std::string host;
  std::string path;
};

// Host and path as written: no case folding and no percent-decoding, so "LOCALHOST" stays
// what it is. None when the URL has no authority.
std::optional<Target> split_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  // The authority ends at the first slash, question mark or hash. With none of them it runs to the
  // end of the URL and the path stays empty.
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 host contains colons itself, so it is kept whole, port included.
  if (!authority.starts_with('[')) {
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
  }
  Target t;
  t.host = std::string(authority);
  // After the scheme, localhost:1/draft/a?b gives the host localhost and the path /draft/a.
  if (authority_end != std::string_view::npos && rest[authority_end] == '/') {
    std::string_view path = rest.substr(authority_end);
    t.path = std::string(path.substr(0, path.find_first_of("?#")));
  }
  return t;
}

std::string without_trailing_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Parses a content-length value: digits only.
std::optional<std::uint64_t> content_length(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  return playback::parse_u64(text);
}

shell::SchemeResponse relay(shell::App& app, const std::string& upstream_path, const shell::SchemeRequest& request) {
  auto services = app.state<AudioServices>();
  // A missing service, a missing token and a failed token lookup all end in 401, before a request
  // is sent.
  if (!services || !services->token) return response(401);
  auto token = services->token(app);
  if (!token || !*token) return response(401);

  http::Request upstream;
  upstream.method = "GET";
  upstream.url = without_trailing_slash(app.context().api_base_url) + upstream_path;
  upstream.headers = {{"Range", range_header(playback::visible_header(request, "range"))},
                      {"Authorization", "Bearer " + **token}};

  // The two callbacks fill these in, and they are judged once the call has returned. A status
  // still at 0 counts as no answer at all.
  int status = 0;
  http::Headers head;
  std::uint64_t announced = 0;
  bool refused = false;
  std::string body;
  auto on_head = [&](int s, const http::Headers& headers) {
    status = s;
    if (s != 206) return false;  // only the status is passed on; the body is not read
    head = headers;
    auto length = http::find_header(headers, "content-length");
    auto parsed = length ? content_length(*length) : std::nullopt;
    // Refusing here keeps the reserve below within 2,097,152 bytes. A missing or unreadable length
    // is refused too.
    if (!parsed || *parsed > kWindowBytes) {
      refused = true;
      return false;
    }
    announced = *parsed;
    body.reserve(static_cast<std::size_t>(announced));
    return true;
  };
  auto on_data = [&](std::string_view bytes) {
    // The body never grows past the announced length, so the subtraction cannot wrap. With 10
    // bytes announced and 8 held, a chunk of 3 is refused.
    if (bytes.size() > announced - body.size()) {
      refused = true;
      return false;
    }
    body.append(bytes);
    return true;
  };
  const auto sent = services->perform_streaming ? services->perform_streaming(upstream, on_head, on_data)
                                                : http::perform_streaming(upstream, on_head, on_data);
  if (!sent || status == 0) return response(502);
  if (status != 206) {
    if (status < 100 || status > 599) return response(502);
    return response(static_cast<std::uint16_t>(status));
  }
  // A body that ended early is refused as well, because the content-length passed on below has to
  // match it.
  if (refused || body.size() != announced) return response(502);

  shell::SchemeResponse r;
  r.status = 206;
  r.headers.emplace_back("cache-control", "no-store");
  for (const char* name : {"content-type", "content-length", "content-range", "accept-ranges"}) {
    auto value = http::find_header(head, name);
    if (value && playback::visible_ascii(*value)) r.headers.emplace_back(name, std::string(*value));
  }
  r.body = std::move(body);
  return r;
}

}  // namespace

shell::SchemeResponse response(std::uint16_t status) {
  shell::SchemeResponse r;
  r.status = status;
  return r;
}

shell::SchemeResponse note_audio(shell::App& app, const shell::SchemeRequest& request) {
  const auto target = split_url(request.url);
  if (!target || target->host != "localhost") return response(404);
  std::string_view route = target->path;
  while (route.starts_with('/')) route.remove_prefix(1);

  constexpr std::string_view kDraft = "draft/";
  constexpr std::string_view kOwned = "owned/";
  if (route.starts_with(kDraft)) return playback::draft_audio(app, std::string(route.substr(kDraft.size())), request);
  if (route.starts_with(kOwned)) {
    const std::string_view job = route.substr(kOwned.size());
    // The accepted characters include no slash, dot or percent sign, so the id stays a single
    // segment of the upstream path.
    if (!valid_job_id(job)) return response(404);
    return relay(app, "/jobs/" + std::string(job) + "/audio", request);
  }
  if (valid_share_token(route)) return relay(app, "/shared-notes/" + std::string(route) + "/audio", request);
  return response(404);
}

void serve_audio_scheme(shell::App& app, shell::SchemeRequest request, std::shared_ptr<shell::SchemeResponder> responder) {
  if (request.window_label != "main") {
    responder->respond(response(403));
    return;
  }
  // The application lives until the process exits, so the task may keep a reference to it.
  shell::App* handle = &app;
  runtime::spawn([handle, request = std::move(request), responder = std::move(responder)]() mutable {
    shell::SchemeResponse answer;
    try {
      answer = note_audio(*handle, request);
    } catch (...) {
      // An exception must still lead to an answer, because the responder is called only after this
      // block.
      answer = response(500);
    }
    responder->respond(std::move(answer));
  });
}

}  // namespace quorvi::features::notes
