#include "features/updates/feed_fetch.h"

#include "platform/http/http.h"

namespace quorvi::features::updates {

Fetch http_feed_fetch() {
  return [](const FetchRequest& r) -> Result<FetchResponse> {
    http::Request request;
    request.url = r.url;
    request.headers = {{"Accept", r.accept}, {"User-Agent", r.user_agent}};
    request.total_timeout = r.timeout;
    auto response = http::perform(request, r.max_body_bytes);
    // The description names only the method, the origin and the transfer error.
    if (!response) return Err(response.error().description);
    return FetchResponse{response->status, std::move(response->body)};
  };
}

}  // namespace quorvi::features::updates
