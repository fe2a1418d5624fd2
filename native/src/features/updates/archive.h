#pragma once
// Unpacking a verified update archive (.tar.gz) into a staging directory.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace quorvi::features::updates {

// The one top directory an update archive holds; the program is its bin/quorvi.
inline constexpr std::string_view kAppDirName = "Quorvi.app";
inline constexpr std::string_view kAppBinary = "bin/quorvi";

// Extracts `archive` into the existing, empty directory `dest`, which then holds
// `dest`/Quorvi.app. Refused, with nothing outside `dest` touched: absolute paths, ".."
// components, entries outside the top directory, a second top directory, duplicate
// entries, hard links, devices, fifos and sockets, symbolic links that are absolute or
// lead out of the top directory, and an archive without an executable bin/quorvi.
// Permissions are kept except set-id and sticky bits and write access for others.
Status extract_app_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& dest);

}  // namespace quorvi::features::updates
