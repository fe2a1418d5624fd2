/*
 * Carries an update through three commands that share one pending release: a check stores the
 * release the feed offers, a download adds its verified archive to the same record, and an install
 * hands those bytes to the injected installer. Every command refuses windows other than the main
 * one and takes the one lock before it touches the pending release. The order matters: a download
 * needs the version that is pending now, and an install needs the stored bytes. When a download or
 * the installer fails, the detailed reason goes to the error line and the caller gets a fixed
 * sentence.
 */
#include "features/updates/updater.h"

#include <cstdio>
#include <exception>
#include <span>

#include "features/updates/install.h"
#include "features/updates/minisign.h"
#include "features/updates/release.h"
#include "features/updates/semver.h"

namespace quorvi::features::updates {
namespace {

constexpr std::string_view kMainWindow = "main";

bool is_success(int status) { return status >= 200 && status <= 299; }

std::optional<Status> run_on_blocking_pool(std::function<Status()> task) {
  auto [tx, rx] = runtime::oneshot<Status>();
  auto sender = std::make_shared<runtime::OneShotSender<Status>>(std::move(tx));
  // The shared pointer keeps this closure copyable, whatever the sender itself allows.
  runtime::spawn_blocking([sender = std::move(sender), task = std::move(task)]() mutable {
    try {
      sender->send(task());
    } catch (...) {
      // Dropping the sender tells the waiting command that there is no result.
    }
    // Let go here and not with the closure, so the waiting side does not depend on how long the
    // pool keeps a finished task.
    sender.reset();
  });
  return rx.wait();
}

// A view without a copy: the string must outlive the span and stay unchanged while it is in use.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateStatus& status) {
  nlohmann::ordered_json j;
  j["version"] = status.version;
  j["ready"] = status.ready;
  return j;
}

std::function<Status(const UpdateDescriptor&, const Bytes&)> app_dir_installer(
    Result<std::filesystem::path> app_dir) {
  // The descriptor is not needed here, because the signature was checked before the bytes were
  // stored.
  return [app_dir = std::move(app_dir)](const UpdateDescriptor&, const Bytes& bytes) -> Status {
    if (!app_dir) return Err(app_dir.error());
    if (!bytes) return Err("nothing was downloaded");
    return install_archive(as_bytes(*bytes), *app_dir);
  };
}

// Fills the same two defaults as configure(), but does not use up `configured_`: a later
// configure() would still replace these settings once.
DesktopUpdater::DesktopUpdater(UpdaterSettings settings, UpdaterServices services)
    : settings_(std::move(settings)), services_(std::move(services)) {
  if (settings_.platform.empty()) settings_.platform = std::string(platform_key());
  if (!services_.run_blocking) services_.run_blocking = run_on_blocking_pool;
}

void DesktopUpdater::configure(const std::function<std::pair<UpdaterSettings, UpdaterServices>()>& make) {
  // If `make` throws, the flag stays unset and the next call tries again. The settings are written
  // without `lock_`, so this has to finish before a command runs.
  std::call_once(configured_, [&] {
    auto [settings, services] = make();
    settings_ = std::move(settings);
    services_ = std::move(services);
    if (settings_.platform.empty()) settings_.platform = std::string(platform_key());
    if (!services_.run_blocking) services_.run_blocking = run_on_blocking_pool;
  });
}

void DesktopUpdater::error_line(const std::string& line) const {
  if (services_.error_line) {
    services_.error_line(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

Result<nlohmann::ordered_json> DesktopUpdater::check(std::string_view window) {
  if (window != kMainWindow) return Err(std::string(kWrongWindow));
  // Without a public key the answer is null, the same as when there is no update, and no request
  // is made.
  if (settings_.pubkey.empty()) return nlohmann::ordered_json(nullptr);

  runtime::AsyncLock::Guard guard = lock_.lock();
  // A verified archive is kept: the feed is not asked again, so a check cannot throw away a
  // finished download.
  if (pending_ && pending_->bytes) return to_json(status_of(*pending_));

  // The checker: this program's version, the one endpoint and the key must all be usable.
  auto current = SemVer::parse(settings_.current_version);
  auto endpoint = normalize_url(release_document_url(settings_.download_base));
  // The parsed key is dropped here and verify_archive() parses it again. Trying it now makes an
  // unusable key fail the check, before anything is downloaded.
  if (!current || !endpoint || !parse_public_key_base64(settings_.pubkey) || !services_.fetch)
    return Err(std::string(kCheckFailed));

  FetchRequest request{*endpoint, "application/json", "quorvi-updater/" + settings_.current_version,
                       kCheckTimeout, kMaxDocumentBytes};
  auto response = services_.fetch(request);
  if (!response) return Err(std::string(kCheckFailed));

  std::optional<PendingUpdate> accepted;
  // 204 means the feed has nothing to offer; `accepted` stays empty and the answer is null, not an
  // error.
  if (response->status != 204) {
    if (!is_success(response->status)) return Err(std::string(kCheckFailed));
    auto release = parse_release_document(response->body, settings_.platform);
    if (!release) return Err(std::string(kCheckFailed));
    // Strictly newer by precedence. With 1.2.0 running, 1.2.1 is offered, but 1.2.0+b (equal) and
    // 1.2.0-rc.1 (lower) are not.
    if (release->version > *current) {
      std::string version = release->version.to_string();
      // Only the archive of exactly this version under our own download base: a feed
      // pointing anywhere else, or at another version's archive, offers nothing.
      auto url = normalize_url(release->url);
      if (url && *url == accepted_archive_url(settings_.download_base, version))
        accepted = PendingUpdate{{version, *url, release->signature, kCheckTimeout}, nullptr};
    }
  }
  // Also assigned when empty, so an earlier offer is withdrawn once the feed stops making it. The
  // failures above return before this line and leave the earlier offer in place.
  pending_ = std::move(accepted);
  if (!pending_) return nlohmann::ordered_json(nullptr);
  return to_json(status_of(*pending_));
}

Status DesktopUpdater::verify_archive(const UpdateDescriptor& update, const std::string& bytes) const {
  auto key = parse_public_key_base64(settings_.pubkey);
  if (!key) return Err(key.error());
  auto sig = parse_signature_base64(update.signature);
  if (!sig) return Err(sig.error());
  // The signature over the bytes comes first; the comment is only read once this has passed.
  if (auto verified = verify(*key, *sig, as_bytes(bytes)); !verified) return verified;
  if (settings_.require_signed_version) {
    // The signed comment names the file, and the file name carries the version: an older
    // genuine archive cannot pass for this release.
    std::string expected = archive_file_name(update.version);
    auto file = trusted_comment_field(sig->trusted_comment, "file");
    // A comment without a "file" field fails just like one that names another file.
    if (!file || *file != expected) return Err("the signature is not for " + expected);
  }
  return Ok();
}

Result<nlohmann::ordered_json> DesktopUpdater::download(std::string_view window,
                                                         std::string_view version) {
  if (window != kMainWindow) return Err(std::string(kWrongWindow));
  runtime::AsyncLock::Guard guard = lock_.lock();
  // The caller names the version it was shown. If a check has replaced or withdrawn it since,
  // nothing is fetched.
  if (!pending_ || pending_->update.version != version) return Err(std::string(kUpdateChanged));
  // A repeated download answers from the stored archive without a second request.
  if (pending_->bytes) return to_json(status_of(*pending_));

  UpdateDescriptor update = pending_->update;
  // The pending record carries the 15 seconds of a check. Only this copy gets the 900,000 ms, or
  // 15 minutes, that an archive may take.
  update.timeout = kDownloadTimeout;
  auto fail = [&](const std::string& why) -> Result<nlohmann::ordered_json> {
    error_line("Desktop update download: " + why);
    return Err(std::string(kDownloadFailed));
  };
  if (!services_.fetch) return fail("no HTTP client is available");
  FetchRequest request{update.url, "application/octet-stream",
                       "quorvi-updater/" + settings_.current_version, update.timeout, kMaxArchiveBytes};
  auto response = services_.fetch(request);
  if (!response) return fail(response.error());
  if (!is_success(response->status))
    return fail("the server answered HTTP " + std::to_string(response->status));
  // The fetch is injected and was only told the limit, so the size is measured again before
  // verifying. Exactly 512 MiB still passes.
  if (response->body.size() > kMaxArchiveBytes) return fail("the archive is larger than allowed");
  auto bytes = std::make_shared<const std::string>(std::move(response->body));
  if (auto verified = verify_archive(update, *bytes); !verified) return fail(verified.error());

  // Stored only now, after verification. Each failure above leaves the pending release without
  // bytes, so the download can be tried again without a new check.
  pending_->bytes = std::move(bytes);
  return to_json(status_of(*pending_));
}

Result<Restarting> DesktopUpdater::install(std::string_view window) {
  if (window != kMainWindow) return Err(std::string(kWrongWindow));
  runtime::AsyncLock::Guard guard = lock_.lock();
  if (!pending_ || !pending_->bytes) return Err(std::string(kDownloadFirst));
  UpdateDescriptor update = pending_->update;
  // Shares the archive instead of copying it; the task below holds its own reference.
  Bytes bytes = pending_->bytes;

  // Only ever tried, never waited for, and always after our own lock.
  if (!services_.lock_for_update) return Err(std::string(kInstallNoResult));
  auto capture = services_.lock_for_update();
  if (!capture) return Err(capture.error());

  auto install = services_.install;
  auto outcome = services_.run_blocking([install, update, bytes]() -> Status {
    if (!install) return Err("no installer is available");
    return install(update, bytes);
  });
  // An empty outcome means the task ended without a result, for example by throwing. An error
  // inside it is the task's own answer, and only that one has a reason to log. Both leave
  // `pending_` as it was, so the install can be tried again.
  if (!outcome) return Err(std::string(kInstallNoResult));
  if (!*outcome) {
    error_line("Desktop update install: " + outcome->error());
    return Err(std::string(kInstallFailed));
  }

  // The old program is gone: no recording may start and no other update command may run
  // until the process is replaced.
  guard.keep();
  capture->keep();
  if (services_.restart) services_.restart();
  return Restarting{};
}

}  // namespace quorvi::features::updates
