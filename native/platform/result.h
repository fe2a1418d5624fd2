#pragma once
// Errors are values: a result carries either the value or one description.
#include <expected>
#include <string>
#include <utility>

namespace quorvi {

template <typename T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> Err(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

inline Status Ok() { return {}; }

}  // namespace quorvi
