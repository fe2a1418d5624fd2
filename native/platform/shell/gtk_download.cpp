// Downloads that the main window's page makes (a link with `download` on a blob: URL of the
// app origin or a data: URL): the save dialog decides where the bytes go. Any other download,
// from another window, a frame, or another origin, is cancelled before anything is written.
#include <filesystem>

#include "platform/shell/gtk_backend.h"

namespace quorvi::shell::gtk_backend {

namespace {

struct DownloadState {
  AppBase* app = nullptr;
  std::string file_name;
  bool declined = false;  // refused by us or cancelled in the dialog: not a failure
};

// The name alone: a suggested name never chooses a folder.
std::string plain_name(const char* suggested) {
  std::string name = suggested ? std::filesystem::path(suggested).filename().string() : "";
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

std::string start_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer state_ptr) {
  auto* st = static_cast<DownloadState*>(state_ptr);
  st->file_name = plain_name(suggested);
  SaveDialogOptions options;
  options.title = "Save";
  options.default_name = st->file_name;
  options.default_directory = start_folder();
  g_object_ref(download);
  st->app->save_file(options, [download, st](std::optional<std::string> path) {
    if (path) {
      // The dialog has asked about replacing an existing file.
      webkit_download_set_allow_overwrite(download, TRUE);
      webkit_download_set_destination(download, path->c_str());
    } else {
      st->declined = true;
      webkit_download_cancel(download);
    }
    g_object_unref(download);
  });
  return TRUE;  // answered later, by the dialog
}

void on_failed(WebKitDownload*, GError* error, gpointer state_ptr) {
  auto* st = static_cast<DownloadState*>(state_ptr);
  if (st->declined) return;
  std::string reason = error && error->message ? error->message : "unknown error";
  std::fprintf(stderr, "Quorvi: a download failed: %s\n", reason.c_str());
  st->app->emit_to("main", "download-failed",
                   Json{{"fileName", st->file_name}, {"error", "The file could not be saved."}});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* st = new DownloadState();
  g_object_set_data_full(G_OBJECT(download), "quorvi-download", st,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* w = view ? static_cast<GtkWindowImpl*>(g_object_get_data(G_OBJECT(view), "quorvi-window-raw")) : nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!w || !uri || !w->app()->take_download(w->label(), uri)) {
    st->declined = true;
    webkit_download_cancel(download);
    return;
  }
  st->app = w->app();
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), st);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), st);
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), nullptr);
}

}  // namespace quorvi::shell::gtk_backend
