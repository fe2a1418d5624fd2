#pragma once
// The page's fetch through the native side: capability-checked, no redirects, no cookies,
// the response head and body streamed back as they arrive.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace quorvi::shell {

struct FetchRequest {
  std::string id;
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

Result<FetchRequest> parse_fetch_message(const nlohmann::ordered_json& msg);
// Compares scheme, host and port of the parsed, normalised URL with each pattern.
bool fetch_in_scope(const std::string& url, const std::vector<std::string>& scope);
// The URL without userinfo, query and fragment, for error texts.
std::string redact_url(const std::string& url);

class FetchHandle {
 public:
  virtual ~FetchHandle() = default;
  virtual void cancel() = 0;
};

// Runs the request on a worker. `sink` receives ("fetch", {id, type: head|data|end|error, …})
// from the worker thread; `done` runs once when the transfer is over.
std::shared_ptr<FetchHandle> start_fetch(FetchRequest request,
                                         std::function<void(const std::string&, nlohmann::ordered_json)> sink,
                                         std::function<void()> done);

}  // namespace quorvi::shell
