// Drafts on disk: what counts as a draft, the record's file, the private folders, the
// owner checks, the mode lock, the legacy move, export refusals and the three commands.
#include <unistd.h>

#include "fixture.h"

using namespace capture_test;

namespace {

// Each test gets a new fixture and so its own DataHome. home must stay declared before dir, which
// is computed from it. dir is only a path at first; tests that need the folder create it.
struct DraftFolder : ::testing::Test {
  DataHome home;
  fs::path dir = home.owner_dir(kOwner);
};

// Sorted because directory iteration has no fixed order. A folder that is missing or cannot be
// read gives an empty list, so an empty result does not prove that the folder exists.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Runs read_draft on one combination of record and audio after another. A missing or unusable WAV
// means no draft, while a malformed record beside a usable WAV is an error.
TEST_F(DraftFolder, WhatCountsAsADraft) {
  // The stored 99999 ms matches no expected duration, so a reader that trusted the record instead
  // of the WAV would fail the cases below.
  const std::string record = R"({"id":"a","owner":"o","durationMs":99999,"lockedMode":"study"})";
  struct Case {
    const char* name;
    std::optional<std::string> json;
    std::optional<std::string> wav;
    // -1: no draft; -2: an error; else the computed duration.
    long long duration;
  };
  // Durations round up: at 16,000 frames a second, 1 frame is 0.0625 ms and gives 1, and 16,001
  // frames are 1000.0625 ms and give 1001. The last argument of wav_bytes is the size of the audio
  // in bytes: 6 bytes are three 16-bit samples, which in stereo make one whole frame with one
  // sample left over, or 1 ms at 1000 Hz. With 2 bytes there is no whole stereo frame, hence no
  // draft.
  const Case cases[] = {
      {"no record", std::nullopt, mono_wav(16000), -1},
      {"no WAV", record, std::nullopt, -1},
      {"0 samples", record, mono_wav(0), -1},
      {"one frame is 1 ms", record, mono_wav(1), 1},
      {"16,001 frames", record, mono_wav(16001), 1001},
      {"stored duration is never used", record, mono_wav(16000), 1000},
      {"0 channels", record, wav_bytes(0, 16000, 3200), -1},
      {"0 rate", record, wav_bytes(1, 0, 3200), -1},
      {"stereo, half a frame short", record, wav_bytes(2, 16000, 2), -1},
      {"stereo, 3 samples are 1 frame", record, wav_bytes(2, 1000, 6), 1},
      {"garbage WAV", record, std::string("not a wav file at all, really"), -1},
      {"bad JSON", std::string("{\"id\":"), mono_wav(16000), -2},
      {"missing durationMs", std::string(R"({"id":"a","owner":"o"})"), mono_wav(16000), -2},
      {"negative durationMs", std::string(R"({"id":"a","owner":"o","durationMs":-1})"), mono_wav(16000), -2},
      {"unknown mode", std::string(R"({"id":"a","owner":"o","durationMs":0,"lockedMode":"x"})"), mono_wav(1), -2},
  };
  for (const auto& c : cases) {
    // Starts from an empty folder, or a file left by the previous case would turn a "no record" or
    // "no WAV" case into a full draft.
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.json) write_file(dir / "draft.json", *c.json);
    if (c.wav) write_file(dir / "recording.wav", *c.wav);
    auto r = read_draft(dir);
    if (c.duration == -2) {
      EXPECT_FALSE(r.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    // Two layers are checked: the outer result says whether reading worked, the inner optional
    // whether there is a draft.
    if (c.duration == -1) {
      EXPECT_FALSE(r->has_value()) << c.name;
    } else {
      ASSERT_TRUE(r->has_value()) << c.name;
      EXPECT_EQ((*r)->duration_ms, static_cast<std::uint64_t>(c.duration)) << c.name;
    }
  }
}

TEST_F(DraftFolder, RecordKeepsItsFieldsAndAMissingModeReadsAsNull) {
  fs::create_directories(dir);
  write_file(dir / "draft.json", R"({"extra":1,"id":"a","owner":"o","durationMs":5})");
  // 160 frames at 16,000 a second are 10 ms, the duration expected below in place of the stored 5.
  // The unknown key "extra" is ignored.
  write_file(dir / "recording.wav", mono_wav(160));
  auto r = read_draft(dir);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, (Draft{"a", "o", 10, std::nullopt}));
}

TEST_F(DraftFolder, WriteIsCompactOrderedPrivateAndLeavesNoPendingFile) {
  Draft d{kDraftId, kOwner, 0, std::nullopt};
  ASSERT_TRUE(write_draft(dir, d));
  EXPECT_EQ(read_file(dir / "draft.json"),
            R"({"id":"3f2b8c1e-5d4a-4b7e-9c2f-1a2b3c4d5e6f","owner":"user_2abcOWNER","durationMs":0,"lockedMode":null})");
  // The record is written under the name draft.pending first, so finding draft.json alone shows
  // that the temporary file was renamed away.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"draft.json"});
  EXPECT_EQ(mode_of(dir / "draft.json"), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  // The folders above are checked too, since anyone able to write to a parent folder could rename
  // or replace what lies in it.
  EXPECT_EQ(mode_of(dir.parent_path()), 0700u);
  EXPECT_EQ(mode_of(home.app_data()), 0700u);

  // A record left readable by others is replaced by a private one.
  ::chmod((dir / "draft.json").c_str(), 0644);
  d.locked_mode = NoteMode::Meeting;
  // There is no WAV in this folder: write_draft stores the duration it is given, and computing it
  // from the audio is left to read_draft.
  d.duration_ms = 42;
  ASSERT_TRUE(write_draft(dir, d));
  EXPECT_EQ(mode_of(dir / "draft.json"), 0600u);
  EXPECT_NE(read_file(dir / "draft.json").find(R"("durationMs":42,"lockedMode":"meeting"})"), std::string::npos);
}

// The new text goes to the temporary file first, so a failure there must leave draft.json byte for
// byte as it was. A folder sitting at that name stops the write even for root, whom file modes
// would not hold back.
TEST_F(DraftFolder, FailedWriteKeepsTheOldRecord) {
  Draft d{kDraftId, kOwner, 0, std::nullopt};
  ASSERT_TRUE(write_draft(dir, d));
  const std::string before = read_file(dir / "draft.json");
  fs::create_directory(dir / "draft.pending");  // the temporary name cannot be opened as a file
  d.owner = "someone else";
  EXPECT_FALSE(write_draft(dir, d));
  EXPECT_EQ(read_file(dir / "draft.json"), before);
}

// Only the two draft files are removed. The stray draft.pending survives, and with it the folder.
// A second call finds neither file and still succeeds, so deleting can be repeated.
TEST_F(DraftFolder, DeleteRemovesAudioThenRecordAndToleratesMissingFiles) {
  put_draft(dir, kOwner);
  write_file(dir / "draft.pending", "x");
  ASSERT_TRUE(delete_draft(dir));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"draft.pending"});
  EXPECT_TRUE(delete_draft(dir));
}

TEST_F(DraftFolder, VerifyChecksRecordingIdAndOwner) {
  Capture capture;
  std::optional<std::string> who = kOwner;
  // Reads who by reference on each call, so assigning to it below switches the signed-in account
  // without building a new Capture.
  capture.owner_source = [&] { return who; };
  put_draft(dir, kOwner);

  auto ok = verify_draft(capture, dir, kDraftId);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->duration_ms, 1000u);

  // Ids are compared exactly: the same id with its hex letters in upper case is a different
  // recording. A folder without a draft gives the same sentence as a wrong id.
  std::string upper = kDraftId;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(verify_draft(capture, dir, upper).error(), "Couldn’t find this recording.");
  EXPECT_EQ(verify_draft(capture, home.owner_dir("nobody"), kDraftId).error(), "Couldn’t find this recording.");
  // The folder and its record stay the same here; only the account changes. The refusal therefore
  // comes from comparing the account with the owner named in the record, and being signed out
  // counts as a mismatch.
  who = kOther;
  EXPECT_EQ(verify_draft(capture, dir, kDraftId).error(), "Sign in with the original account to use this recording.");
  who.reset();
  EXPECT_EQ(verify_draft(capture, dir, kDraftId).error(), "Sign in with the original account to use this recording.");
  // The rightful owner is back, so the next refusal can only come from the recording flag.
  who = kOwner;
  set_recording(capture, true);
  EXPECT_EQ(verify_draft(capture, dir, kDraftId).error(), "Stop the recording first.");
  set_recording(capture, false);
  write_file(dir / "draft.json", "{broken");
  EXPECT_EQ(verify_draft(capture, dir, kDraftId).error(), "Couldn’t open your saved recording.");
}

// lock_draft_mode returns the mode that holds afterwards, which need not be the one asked for. The
// first call finds none, stores Meeting and returns it; the second finds Study in the draft and
// returns that.
TEST_F(DraftFolder, ModeIsFixedOnceAndThenNeverWritten) {
  put_draft(dir, kOwner, kDraftId, 16001);
  auto d = read_draft(dir);
  ASSERT_TRUE(d && *d);
  Draft draft = **d;
  auto first = lock_draft_mode(dir, draft, NoteMode::Meeting);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, NoteMode::Meeting);
  // The rewrite carries the duration computed from the WAV.
  EXPECT_EQ(read_file(dir / "draft.json"),
            R"({"id":")" + kDraftId + R"(","owner":")" + kOwner + R"(","durationMs":1001,"lockedMode":"meeting"})");

  // This record names another id and owner than the folder's, and read_draft accepts it: matching
  // them is the work of verify_draft.
  write_file(dir / "draft.json", R"({"id":"a","owner":"o","durationMs":0,"lockedMode":"study"})");
  auto again = read_draft(dir);
  ASSERT_TRUE(again && *again);
  Draft stored = **again;
  // With the file gone and the draft only in memory, any write by the next call would show up as a
  // new draft.json.
  ASSERT_TRUE(fs::remove(dir / "draft.json"));
  auto second = lock_draft_mode(dir, stored, NoteMode::Meeting);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, NoteMode::Study);
  EXPECT_FALSE(fs::exists(dir / "draft.json")) << "nothing may be written once the mode is fixed";
}

TEST_F(DraftFolder, OwnerFolderIsTheSha256OfTheId) {
  // The well-known SHA-256 example for "abc", in lowercase hex. The name always has 64 hex digits,
  // so characters such as slashes in an id cannot shape the path.
  EXPECT_EQ(owner_folder_name("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto d = draft_dir_in(home.app_data(), kOwner);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, dir);
  EXPECT_FALSE(fs::exists(*d)) << "finding the folder does not create it";
}

// The legacy folder is shared by all accounts, so the owner named in its record decides who may
// take it over. Asking for kOwner's folder still succeeds, but returns a path where nothing has
// been created.
TEST_F(DraftFolder, LegacyFolderMovesOnceAndOnlyForItsOwner) {
  const fs::path legacy = home.app_data() / "drafts";
  put_draft(legacy, kOther);
  auto mine = draft_dir_in(home.app_data(), kOwner);
  ASSERT_TRUE(mine);
  EXPECT_FALSE(fs::exists(*mine));
  EXPECT_TRUE(fs::exists(legacy / "draft.json")) << "another account's draft stays where it is";

  auto theirs = draft_dir_in(home.app_data(), kOther);
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(fs::exists(legacy));
  auto moved = read_draft(*theirs);
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->owner, kOther);
  // Moved drafts are held to the same modes as newly written ones: 0700 for the folder, 0600 for
  // the audio.
  EXPECT_EQ(mode_of(*theirs), 0700u);
  EXPECT_EQ(mode_of(*theirs / "recording.wav"), 0600u);

  // Once the owner's folder exists, a new legacy folder is never looked at again.
  put_draft(legacy, kOther, "b");
  ASSERT_TRUE(draft_dir_in(home.app_data(), kOther));
  EXPECT_TRUE(fs::exists(legacy / "draft.json"));
  // Still the first id and not "b", so the later legacy draft did not overwrite the one already
  // moved.
  EXPECT_EQ((*read_draft(*theirs))->id, kDraftId);
}

// The plain file sits where the parent of the owner folders belongs, so the move has nowhere to
// go. This has to be an error: answering with an empty folder would make the user's old recording
// seem lost.
TEST_F(DraftFolder, LegacyFolderThatCannotBeMovedIsAnError) {
  put_draft(home.app_data() / "drafts", kOwner);
  write_file(home.app_data() / "capture-drafts", "a file where the folder should be");
  auto r = draft_dir_in(home.app_data(), kOwner);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Couldn’t open local recording storage.");
}

TEST_F(DraftFolder, ExportCopiesPrivatelyAndRefusesTheDraftStorage) {
  put_draft(dir, kOwner);
  fs::create_directories(home.app_data() / "drafts" / "inner");
  const fs::path outside = home.root() / "exports";
  fs::create_directories(outside);
  // Through these links a path that reads as outside the storage ends up inside it, so the check
  // has to follow links and not just compare the text of paths.
  fs::create_symlink(dir, outside / "link-to-draft");
  fs::create_symlink(home.app_data() / "drafts", outside / "link-to-legacy");

  // Three targets lie in the draft storage by their own path, and two reach it through a link.
  const fs::path refused[] = {
      dir / "copy.wav",
      home.app_data() / "capture-drafts" / "copy.wav",
      home.app_data() / "drafts" / "inner" / "copy.wav",
      outside / "link-to-draft" / "copy.wav",
      outside / "link-to-legacy" / "copy.wav",
  };
  for (const auto& target : refused) {
    EXPECT_FALSE(export_recording(home.app_data(), dir, target)) << target;
  }
  // A refusal must leave nothing behind, not even an empty or temporary file.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"draft.json", "recording.wav"}));
  EXPECT_EQ(names_in(home.app_data() / "drafts"), std::vector<std::string>{"inner"});
  EXPECT_TRUE(names_in(home.app_data() / "drafts" / "inner").empty());

  // A missing target folder is not created for the user, and a relative path is refused because
  // its place would depend on the program's working folder.
  EXPECT_FALSE(export_recording(home.app_data(), dir, outside / "missing" / "copy.wav"));
  EXPECT_FALSE(export_recording(home.app_data(), dir, "copy.wav"));

  // An existing file at the target is replaced, and the result is private. The final listing shows
  // that no temporary file remains and that the folder "missing" was not made.
  write_file(outside / "copy.wav", "old");
  ASSERT_TRUE(export_recording(home.app_data(), dir, outside / "copy.wav"));
  EXPECT_EQ(read_file(outside / "copy.wav"), read_file(dir / "recording.wav"));
  EXPECT_EQ(mode_of(outside / "copy.wav"), 0600u);
  EXPECT_EQ(names_in(outside), (std::vector<std::string>{"copy.wav", "link-to-draft", "link-to-legacy"}));
}

// ---- The three commands, through the dispatcher ----------------------------------------

namespace {
// Members are built in the order written, so home exists before the app in t starts and before dir
// and exports are computed from it.
struct DraftCommands : ::testing::Test {
  DataHome home;
  TestApp t;
  fs::path dir = home.owner_dir(kOwner);
  fs::path exports = home.root() / "exports";
  std::vector<shell::SaveDialogOptions> dialogs;

  void SetUp() override {
    // Checked here because a fatal failure in SetUp keeps the test body from running on an app
    // that did not start.
    ASSERT_TRUE(t.started);
    fs::create_directories(exports);
  }
  // Scripts the save dialog: a path stands for the user's choice, nullopt for cancelling. The path
  // is captured by value since the callback runs after this function returns, and dialogs keeps
  // the options of each dialog shown.
  void answer_dialog(std::optional<std::string> path) {
    t.app->answer_save_dialog = [this, path](const shell::SaveDialogOptions& o) {
      dialogs.push_back(o);
      return path;
    };
  }
};
}  // namespace

TEST_F(DraftCommands, DraftAnswersTheOwnersRecordOrNull) {
  EXPECT_EQ(t.invoke("main", "capture_draft")["value"], nullptr);
  put_draft(dir, kOwner, kDraftId, 16001);
  Json r = t.invoke("main", "capture_draft");
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  EXPECT_EQ(r["value"], Json::parse(R"({"id":")" + kDraftId + R"(","owner":")" + kOwner +
                                    R"(","durationMs":1001,"lockedMode":null})"));

  *t.owner = std::nullopt;
  // Being signed out, recording, or finding someone else's record all answer null here. The
  // command only asks whether there is a draft to offer, while verify_draft refuses the same
  // states with a sentence.
  EXPECT_EQ(t.invoke("main", "capture_draft")["value"], nullptr);
  *t.owner = kOwner;
  set_recording(*t.capture, true);
  EXPECT_EQ(t.invoke("main", "capture_draft")["value"], nullptr);
  set_recording(*t.capture, false);

  // A record in my folder that names someone else is not offered.
  put_draft(dir, kOther);
  EXPECT_EQ(t.invoke("main", "capture_draft")["value"], nullptr);
  // A broken record is reported as an error, not as null, because a recording may still be there.
  write_file(dir / "draft.json", "{");
  EXPECT_EQ(t.invoke("main", "capture_draft")["error"], "Couldn’t open your saved recording.");
  EXPECT_TRUE(fs::exists(dir / "draft.json")) << "an unreadable record stays on disk";

  ASSERT_TRUE(window::show(*t.app));
  // The refusal depends on the calling window: the owner is still signed in, but the recorder
  // window may not manage drafts.
  EXPECT_EQ(t.invoke("recorder", "capture_draft")["error"], "Open Quorvi to manage this recording.");
}

TEST_F(DraftCommands, ClearChecksThenDeletesAndPublishes) {
  // The record lies in the signed-in owner's folder but names another account, so finding the
  // folder is not enough to be allowed to delete.
  put_draft(dir, kOther);
  EXPECT_EQ(t.invoke("main", "capture_clear", {{"id", kDraftId}})["error"],
            "Sign in with the original account to use this recording.");
  EXPECT_TRUE(fs::exists(dir / "recording.wav"));

  put_draft(dir, kOwner);
  std::string upper = kDraftId;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(t.invoke("main", "capture_clear", {{"id", upper}})["error"], "Couldn’t find this recording.");
  set_recording(*t.capture, true);
  EXPECT_EQ(t.invoke("main", "capture_clear", {{"id", kDraftId}})["error"], "Stop the recording first.");
  set_recording(*t.capture, false);
  *t.owner = std::nullopt;
  // With no account there is no owner folder to look in, so this sentence differs from the one
  // verify_draft gives for a wrong account.
  EXPECT_EQ(t.invoke("main", "capture_clear", {{"id", kDraftId}})["error"], "Sign in to manage your recording.");
  *t.owner = kOwner;
  EXPECT_TRUE(fs::exists(dir / "recording.wav"));

  {
    // Set by hand so that the false seen later proves the command reset it. The block releases the
    // mutex before the command runs, which has to change this same snapshot.
    std::lock_guard lk(t.capture->snapshot_handle->mutex);
    t.capture->snapshot_handle->value.draft_ready = true;
  }
  Json r = t.invoke("main", "capture_clear", {{"id", kDraftId}});
  ASSERT_TRUE(r["ok"].get<bool>()) << r;
  EXPECT_FALSE(fs::exists(dir / "recording.wav"));
  EXPECT_FALSE(fs::exists(dir / "draft.json"));
  EXPECT_FALSE(t.capture->snapshot().draft_ready);
  t.app->pump();
  auto published = t.events("main", "capture-state");
  // One event in total: the successful clear published, and the four refused calls before it did
  // not.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].second["draftReady"], false);
}

TEST_F(DraftCommands, ExportAsksWhereThenCopies) {
  put_draft(dir, kOwner);
  answer_dialog(std::nullopt);
  // Cancelling is a normal answer, false, and not an error.
  EXPECT_EQ(t.invoke("main", "capture_export", {{"id", kDraftId}})["value"], false);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Save Recording");
  EXPECT_EQ(dialogs[0].default_name, "Quorvi Recording.wav");
  // It opens in the user's Music folder, or the home folder: a folder of the user's, never
  // the program's working folder.
  ASSERT_TRUE(dialogs[0].default_directory);
  const fs::path opened(*dialogs[0].default_directory);
  EXPECT_TRUE(opened.is_absolute() && fs::is_directory(opened)) << opened;
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home);
  // The Music folder can have a different name on each system, so only its place is checked: the
  // home folder itself or directly below it.
  EXPECT_TRUE(opened == fs::path(home) || opened.parent_path() == fs::path(home)) << opened;
  ASSERT_EQ(dialogs[0].filters.size(), 1u);
  EXPECT_EQ(dialogs[0].filters[0].first, "WAV audio");
  EXPECT_EQ(dialogs[0].filters[0].second, std::vector<std::string>{"wav"});
  EXPECT_TRUE(names_in(exports).empty());

  answer_dialog((exports / "mine.wav").string());
  Json r = t.invoke("main", "capture_export", {{"id", kDraftId}});
  EXPECT_EQ(r["value"], true) << r;
  EXPECT_EQ(read_file(exports / "mine.wav"), read_file(dir / "recording.wav"));

  // The path picked in the dialog goes through the same storage check as in export_recording, and
  // the user is told to choose another location.
  answer_dialog((dir / "again.wav").string());
  EXPECT_EQ(t.invoke("main", "capture_export", {{"id", kDraftId}})["error"],
            "Couldn’t save your audio file. Choose another location and try again.");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"draft.json", "recording.wav"}));

  answer_dialog("relative/place.wav");
  EXPECT_EQ(t.invoke("main", "capture_export", {{"id", kDraftId}})["error"], "Choose a folder on this computer.");
}

// The dialog can stay open for long, so what was checked before it may no longer hold. The account
// is still kOwner when the command starts and becomes kOther inside the callback; only a second
// check before the copy can notice.
TEST_F(DraftCommands, ExportChecksAgainAfterTheDialog) {
  put_draft(dir, kOwner);
  // The user signs out while the dialog is open.
  t.app->answer_save_dialog = [this](const shell::SaveDialogOptions&) -> std::optional<std::string> {
    *t.owner = kOther;
    return (exports / "x.wav").string();
  };
  EXPECT_EQ(t.invoke("main", "capture_export", {{"id", kDraftId}})["error"],
            "Sign in with the original account to use this recording.");
  EXPECT_FALSE(fs::exists(exports / "x.wav"));

  *t.owner = kOwner;
  set_recording(*t.capture, true);
  EXPECT_EQ(t.invoke("main", "capture_export", {{"id", kDraftId}})["error"], "Stop the recording first.");
}

TEST_F(DraftCommands, OperationLockIsHeldAcrossTheSaveDialog) {
  put_draft(dir, kOwner);
  // Starts as true so that the test also fails if the dialog callback never runs.
  bool lock_was_free = true;
  t.app->answer_save_dialog = [&](const shell::SaveDialogOptions&) -> std::optional<std::string> {
    // Probes the lock from inside the dialog. A lock gained here would be released at the end of
    // the statement, so the probe does not disturb the export. While the lock is held, no other
    // operation that needs it can change the draft between the user's choice and the copy, and the
    // app refuses to exit.
    lock_was_free = t.capture->operation_lock.try_lock().has_value();
    EXPECT_FALSE(window::allow_exit(*t.app));
    return std::nullopt;
  };
  EXPECT_EQ(t.invoke("main", "capture_export", {{"id", kDraftId}})["value"], false);
  EXPECT_FALSE(lock_was_free);
}
