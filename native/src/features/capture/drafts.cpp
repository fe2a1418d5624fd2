/*
 * Keeps an account's recording draft on disk and carries out the commands that show, clear and
 * export it. Each command holds the capture's operation lock, finds the owner's folder through
 * draft_dir and loads the record through read_draft, which yields a draft only when a usable WAV
 * lies beside it. Records and exported copies take the same route: a temporary file is filled,
 * synced and closed, then renamed over the final name, and TempFile removes it if a step fails.
 * Export checks the draft again after the save dialog and copies on a blocking task while the
 * command waits.
 */
#include "features/capture/drafts.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "features/capture/fd.h"
#include "features/capture/wav_bytes.h"

namespace quorvi::features::capture {

namespace {

constexpr const char* kStorageError = "Couldn’t open local recording storage.";
constexpr const char* kOpenError = "Couldn’t open your saved recording.";
constexpr const char* kNotFound = "Couldn’t find this recording.";
constexpr const char* kWrongOwner = "Sign in with the original account to use this recording.";
constexpr const char* kStopFirst = "Stop the recording first.";

// Removes a temporary file unless it was put in place.
struct TempFile {
  fs::path path;
  bool keep = false;
  ~TempFile() {
    // An empty path means no file was created yet, as in export_recording before its open
    // succeeds.
    if (!path.empty() && !keep) ::unlink(path.c_str());
  }
};

// write may accept only part of the bytes, so the view shrinks by what was taken until nothing is
// left. An interrupted call is simply repeated.
Status write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errno_text("couldn't write", path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

// A rename changes the folder, not the file, so syncing the file alone would not make the new name
// survive a power loss.
Status sync_dir(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) return Err(errno_text("couldn't open folder", dir, errno));
  if (::fsync(fd.fd) != 0) return Err(errno_text("couldn't sync folder", dir, errno));
  return Ok();
}

// A missing file is a success holding no text, while other failures are errors. read_draft relies
// on this to tell "no draft" from "can't be read".
Result<std::optional<std::string>> read_whole(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Err(errno_text("couldn't open", path, errno));
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errno_text("couldn't read", path, errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(out));
}

// True when `inner` is `outer` or lies below it, compared component by component.
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  // Comparing whole components keeps /a/drafts-old from counting as inside /a/drafts, which a
  // plain prefix test would do. The comparison is purely textual, so callers must resolve links
  // and dots first.
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Draws 16 bytes at a time and skips those of 248 and above, so it may need several rounds. The
// result can still match an existing name; export_recording detects that through its exclusive
// open.
std::string random_alnum(std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < n) {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
      for (auto& c : b) c = static_cast<unsigned char>(std::rand());
    }
    for (unsigned char c : b) {
      // 248 = 4 × 62: no bias.
      if (c < 248 && out.size() < n) out += kAlphabet[c % 62];
    }
  }
  return out;
}

// Tightens a folder to 0700 and the files in it to 0600 (a folder moved from older storage).
void make_private(const fs::path& dir) {
  ::chmod(dir.c_str(), 0700);
  // With an error code given, a folder that can't be listed produces an empty loop instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::error_code fec;
    // is_regular_file follows links and so does chmod, so the extra symlink test keeps the mode of
    // a file outside the folder from being changed.
    if (entry.is_regular_file(fec) && !entry.is_symlink(fec)) ::chmod(entry.path().c_str(), 0600);
  }
}

}  // namespace

// ---- NoteMode ----------------------------------------------------------------------------

std::optional<NoteMode> parse_note_mode(std::string_view text) {
  if (text == "general") return NoteMode::General;
  if (text == "meeting") return NoteMode::Meeting;
  if (text == "study") return NoteMode::Study;
  return std::nullopt;
}

std::string_view note_mode_name(NoteMode mode) {
  switch (mode) {
    case NoteMode::General: return "general";
    case NoteMode::Meeting: return "meeting";
    case NoteMode::Study: return "study";
  }
  return "general";
}

// ---- The record --------------------------------------------------------------------------

std::string draft_json_text(const Draft& d) {
  // The ordered type keeps keys in insertion order, so these assignments fix the layout of the
  // file.
  nlohmann::ordered_json j;
  j["id"] = d.id;
  j["owner"] = d.owner;
  j["durationMs"] = d.duration_ms;
  j["lockedMode"] = d.locked_mode ? nlohmann::ordered_json(std::string(note_mode_name(*d.locked_mode))) : nullptr;
  // Invalid UTF-8 in the id or owner is replaced in the output; the default handler would throw
  // here.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Json to_json(const Draft& d) { return Json::parse(draft_json_text(d)); }

Result<Draft> parse_draft(std::string_view text) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value that
  // the next line tests.
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Err("the draft record is not a JSON object");
  auto id = j.find("id");
  auto owner = j.find("owner");
  auto duration = j.find("durationMs");
  if (id == j.end() || !id->is_string()) return Err("the draft record has no id");
  if (owner == j.end() || !owner->is_string()) return Err("the draft record has no owner");
  if (duration == j.end() || !duration->is_number_unsigned())
    // Non-negative integers parse as unsigned; negatives and fractions are refused.
    return Err("the draft record has no duration");
  Draft d;
  d.id = id->get<std::string>();
  d.owner = owner->get<std::string>();
  d.duration_ms = duration->get<std::uint64_t>();
  // A missing key and an explicit null, which draft_json_text writes for an unlocked draft, both
  // mean no mode. An unknown name refuses the whole record instead of passing as unlocked.
  if (auto mode = j.find("lockedMode"); mode != j.end() && !mode->is_null()) {
    if (!mode->is_string()) return Err("the draft record's mode is not a text");
    auto parsed = parse_note_mode(mode->get<std::string>());
    if (!parsed) return Err("the draft record's mode is unknown");
    d.locked_mode = parsed;
  }
  return d;
}

// ---- Folders -----------------------------------------------------------------------------

std::string owner_folder_name(std::string_view owner) {
  // Hex digits contain no path separators or dots, so the characters of an account id can't shape
  // the path.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(owner.data(), owner.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

Result<fs::path> app_data_dir(shell::App& app) {
  const std::string& id = app.context().identifier;
  // Appending an empty name would make the shared data folder itself the application's folder.
  if (id.empty()) return Err("the application has no identifier");
  fs::path base;
  // A relative value is ignored just like an unset one, because it would depend on the working
  // folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      // The account database is the fallback when HOME is unset or not absolute.
      struct passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return Err("no home folder");
    base = fs::path(home) / ".local" / "share";
  }
  return base / id;
}

Status create_private_dirs(const fs::path& dir) {
  fs::path current;
  // Builds the path one component at a time: /a/b tries /a, then /a/b. A folder that exists
  // already answers EEXIST and passes with its mode untouched.
  for (const auto& part : dir) {
    current /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return Err(errno_text("couldn't create folder", current, errno));
    struct stat st;
    // stat follows links, so a link to a folder is accepted as a parent, while a plain file in the
    // way stops the walk.
    if (::stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Err("couldn't create folder " + current.string() + ": not a folder");
  }
  return Ok();
}

Result<fs::path> draft_dir_in(const fs::path& app_data, std::string_view owner) {
  const fs::path storage = app_data / kDraftsFolder;
  const fs::path dir = storage / owner_folder_name(owner);
  std::error_code ec;
  // Whatever already sits under the owner's name wins, even a dangling link, since symlink_status
  // looks at the entry itself. The older folder is then left alone and can't replace a newer
  // draft.
  if (fs::symlink_status(dir, ec).type() != fs::file_type::not_found && !ec) return dir;

  // The older shared folder moves once into the owner's folder, only when it is theirs.
  const fs::path legacy = app_data / kLegacyFolder;
  auto found = read_draft(legacy);
  if (found && *found && (*found)->owner == owner) {
    // Only the parent is created, because the rename below supplies the owner's folder itself,
    // bringing record and audio over together.
    if (!create_private_dirs(storage)) return Err(kStorageError);
    if (::rename(legacy.c_str(), dir.c_str()) != 0) return Err(kStorageError);
    make_private(dir);
  }
  return dir;
}

Result<fs::path> draft_dir(shell::App& app, std::string_view owner) {
  auto base = app_data_dir(app);
  if (!base) return Err(kStorageError);
  return draft_dir_in(*base, owner);
}

// ---- Draft functions ---------------------------------------------------------------------

Result<std::optional<Draft>> read_draft(const fs::path& dir) {
  auto text = read_whole(dir / kDraftFile);
  if (!text) return Err(text.error());
  if (!*text) return std::optional<Draft>();
  auto record = parse_draft(**text);
  if (!record) return Err(record.error());
  auto wav = read_wav_info(dir / kRecordingFile);
  if (!wav) return std::optional<Draft>();  // the record alone is no draft
  const std::uint64_t samples = wav->samples;
  const std::uint64_t channels = wav->channels;
  const std::uint64_t rate = wav->sample_rate;
  // No channels or no rate: nothing to divide by, and no honest duration to offer.
  if (channels == 0 || rate == 0) return std::optional<Draft>();
  // Fewer samples than channels is not even one full frame, so there is nothing to play.
  if (samples < channels) return std::optional<Draft>();
  const std::uint64_t frames = samples / channels;
  // Replaces the stored duration with one computed from the audio, rounded up. With 96002 samples,
  // 2 channels and 48000 Hz there are 48001 frames, so 1000.02 ms becomes 1001. Even a single
  // frame therefore gives at least 1 ms.
  record->duration_ms = (frames * 1000 + rate - 1) / rate;
  return std::optional<Draft>(std::move(*record));
}

Status write_draft(const fs::path& dir, const Draft& draft) {
  if (auto st = create_private_dirs(dir); !st) return st;
  const std::string bytes = draft_json_text(draft);
  TempFile pending{dir / kPendingFile};
  {
    // O_TRUNC empties a file left by an interrupted write, and O_NOFOLLOW refuses a link under
    // this name instead of writing to its target.
    Fd fd(::open(pending.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.fd < 0) {
      const int err = errno;
      pending.keep = true;  // not ours to remove when it could not be opened
      return Err(errno_text("couldn't create", pending.path, err));
    }
    // A leftover file keeps its old mode through O_CREAT; the record is private either way.
    if (::fchmod(fd.fd, 0600) != 0) return Err(errno_text("couldn't protect", pending.path, errno));
    if (auto st = write_all(fd.fd, bytes, pending.path); !st) return st;
    if (::fsync(fd.fd) != 0) return Err(errno_text("couldn't sync", pending.path, errno));
    // Closed explicitly, before the rename, so that an error reported by close still leaves the
    // old record in place.
    if (::close(fd.release()) != 0) return Err(errno_text("couldn't close", pending.path, errno));
  }
  const fs::path record = dir / kDraftFile;
  if (::rename(pending.path.c_str(), record.c_str()) != 0)
    return Err(errno_text("couldn't put in place", record, errno));
  pending.keep = true;
  // If this sync fails the caller gets an error although the new record already has its final
  // name.
  return sync_dir(dir);
}

Status delete_draft(const fs::path& dir) {
  // The audio goes first: if removing the record then fails, read_draft finds a record without
  // audio and reports no draft. Files already gone are skipped, so a failed call can be repeated.
  for (const char* name : {kRecordingFile, kDraftFile}) {
    const fs::path p = dir / name;
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return Err(errno_text("couldn't remove", p, errno));
  }
  return Ok();
}

// The order of the checks decides which sentence the user sees. A missing draft and a different id
// give the same answer, and the owner is compared only once the id matches.
Result<Draft> verify_draft(const Capture& capture, const fs::path& dir, const std::string& id) {
  if (capture.snapshot().recording) return Err(kStopFirst);
  auto found = read_draft(dir);
  if (!found) return Err(kOpenError);
  if (!*found || (*found)->id != id) return Err(kNotFound);
  auto owner = capture.current_owner();
  if (!owner || *owner != (*found)->owner) return Err(kWrongOwner);
  return std::move(**found);
}

Result<NoteMode> lock_draft_mode(const fs::path& dir, Draft& draft, NoteMode requested) {
  if (draft.locked_mode) return *draft.locked_mode;
  Draft updated = draft;
  updated.locked_mode = requested;
  if (auto st = write_draft(dir, updated); !st) return Err(st.error());
  // The caller's draft changes only after write_draft succeeds, so a failed write leaves it
  // unlocked and the call can be tried again.
  draft = std::move(updated);
  return requested;
}

Status export_recording(const fs::path& app_data, const fs::path& dir, const fs::path& target) {
  const fs::path parent = target.parent_path();
  if (parent.empty() || !target.has_filename()) return Err("Missing export folder");
  std::error_code ec;
  // The folder is resolved rather than the target, because the target need not exist yet. Links
  // and ".." are gone before the comparison with the storage folders.
  const fs::path folder = fs::canonical(parent, ec);
  if (ec) return Err("couldn't resolve " + parent.string() + ": " + ec.message());
  const fs::path base = fs::canonical(app_data, ec);
  if (ec) return Err("couldn't resolve " + app_data.string() + ": " + ec.message());
  for (const char* name : {kDraftsFolder, kLegacyFolder}) {
    std::error_code wec;
    // weakly_canonical accepts a storage folder that doesn't exist yet. Both the plain and the
    // resolved path are compared, which covers a storage folder that is itself a link.
    fs::path storage = fs::weakly_canonical(base / name, wec);
    if (wec) storage = base / name;
    if (within(folder, base / name) || within(folder, storage))
      return Err("the export folder lies inside the draft storage");
  }

  const fs::path source = dir / kRecordingFile;
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return Err(errno_text("couldn't open", source, errno));

  TempFile temp;
  Fd out(-1);
  // Only a name that is already taken is retried, up to 16 times; another error, such as a folder
  // without write permission, ends the export at once.
  for (int attempt = 0; attempt < 16 && out.fd < 0; ++attempt) {
    fs::path candidate = folder / (".tmp" + random_alnum(6));
    // The temporary file sits in the destination folder so the later rename stays on one file
    // system. Its 0600 mode carries over to the finished copy.
    out.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out.fd >= 0) {
      temp.path = candidate;
    } else if (errno != EEXIST) {
      return Err(errno_text("couldn't create a file in", folder, errno));
    }
  }
  if (out.fd < 0) return Err("couldn't create a temporary file in " + folder.string());

  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errno_text("couldn't read", source, errno));
    }
    if (n == 0) break;
    if (auto st = write_all(out.fd, std::string_view(buf, static_cast<std::size_t>(n)), temp.path); !st) return st;
  }
  if (::fsync(out.fd) != 0) return Err(errno_text("couldn't sync", temp.path, errno));
  if (::close(out.release()) != 0) return Err(errno_text("couldn't close", temp.path, errno));
  const fs::path final_path = folder / target.filename();
  // An existing file of the chosen name is replaced only here, so a copy that fails earlier leaves
  // it untouched.
  if (::rename(temp.path.c_str(), final_path.c_str()) != 0)
    return Err(errno_text("couldn't put in place", final_path, errno));
  temp.keep = true;
  (void)sync_dir(folder);  // the copy is complete; a folder that refuses a sync changes nothing
  return Ok();
}

// ---- Commands ----------------------------------------------------------------------------

Result<Json> capture_draft(shell::App& app, Capture& capture) {
  // Null answers cover being signed out, a running recording, no draft and a changed account; only
  // storage or read failures are errors.
  auto guard = capture.operation_lock.lock();
  auto owner = capture.current_owner();
  if (!owner) return Json(nullptr);
  if (capture.snapshot().recording) return Json(nullptr);
  auto dir = draft_dir(app, *owner);
  if (!dir) return Err(dir.error());
  auto found = read_draft(*dir);
  if (!found) return Err(kOpenError);
  if (!*found) return Json(nullptr);
  // The account may have changed while the files were read.
  auto again = capture.current_owner();
  if (!again || *again != *owner) return Json(nullptr);
  if ((*found)->owner != *owner) return Json(nullptr);
  return to_json(**found);
}

Result<Json> capture_clear(shell::App& app, Capture& capture, const std::string& id) {
  auto guard = capture.operation_lock.lock();
  auto owner = capture.current_owner();
  if (!owner) return Err("Sign in to manage your recording.");
  auto dir = draft_dir(app, *owner);
  if (!dir) return Err(dir.error());
  auto draft = verify_draft(capture, *dir, id);
  if (!draft) return Err(draft.error());
  if (!delete_draft(*dir)) return Err("Couldn’t remove the saved recording.");
  {
    // The inner block ends the mutex's hold before publish is called, and publish then receives
    // the handle with the flag already cleared.
    std::lock_guard lk(capture.snapshot_handle->mutex);
    capture.snapshot_handle->value.draft_ready = false;
  }
  publish(app, capture.snapshot_handle, capture.recorder);
  return Json(nullptr);
}


namespace {
// Where the save dialog opens: the user's Music folder, else the home folder; never the
// program's working folder.
std::string save_folder() {
  std::error_code ec;
  // The error-code form makes a folder that can't be examined count as absent instead of throwing.
  if (const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC); music && fs::is_directory(music, ec)) {
    return music;
  }
  return g_get_home_dir();
}
}  // namespace

Result<Json> capture_export(shell::App& app, Capture& capture, const std::string& id) {
  // Held until the command returns, including the time the dialog is open, so other commands that
  // take this lock wait for the user's answer and for the copy.
  auto guard = capture.operation_lock.lock();
  auto owner = capture.current_owner();
  if (!owner) return Err("Sign in to save your recording.");
  auto dir = draft_dir(app, *owner);
  if (!dir) return Err(dir.error());
  if (auto draft = verify_draft(capture, *dir, id); !draft) return Err(draft.error());

  // The dialog runs on the main thread; its answer comes back here. A dialog that ends
  // without calling back drops the sender, which closes the channel.
  auto [tx, rx] = runtime::oneshot<std::optional<std::string>>();
  auto sender = std::make_shared<runtime::OneShotSender<std::optional<std::string>>>(std::move(tx));
  shell::SaveDialogOptions options;
  options.title = "Save Recording";
  options.default_directory = save_folder();
  options.default_name = "Quorvi Recording.wav";
  options.filters = {{"WAV audio", {"wav"}}};
  app.save_file(options, [sender](std::optional<std::string> answer) { sender->send(std::move(answer)); });
  // The command must give up its own reference. Otherwise the sender would outlive a dialog that
  // never calls back, and the wait below would not end.
  sender.reset();
  auto answer = rx.wait();
  if (!answer) return Err("Couldn’t open the save dialog.");
  // A cancelled dialog answers false, a finished export answers true.
  if (!*answer) return Json(false);

  // The account, the draft or the recording state may have changed while the dialog was open, so
  // the earlier check no longer counts.
  if (auto draft = verify_draft(capture, *dir, id); !draft) return Err(draft.error());
  const std::string& chosen = **answer;
  if (chosen.empty() || chosen.front() != '/') return Err("Choose a folder on this computer.");
  const fs::path target(chosen);
  auto base = app_data_dir(app);
  if (!base) return Err(kStorageError);

  auto [done_tx, done_rx] = runtime::oneshot<Status>();
  // The task owns copies of the paths, so it doesn't depend on this function's locals.
  runtime::spawn_blocking([tx = std::move(done_tx), base = *base, dir = *dir, target]() mutable {
    try {
      tx.send(export_recording(base, dir, target));
    } catch (...) {
      // The sender drops unsent: the waiting command learns that the task failed.
    }
  });
  auto result = done_rx.wait();
  // An empty outer result means the task ended without an answer. An inner error means
  // export_recording refused or failed; its technical text gives way to a sentence for the user.
  if (!result) return Err("Couldn’t save your audio file.");
  if (!*result) return Err("Couldn’t save your audio file. Choose another location and try again.");
  return Json(true);
}

}  // namespace quorvi::features::capture
