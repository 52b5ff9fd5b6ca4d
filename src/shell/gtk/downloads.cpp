/*
 * Follows each download of a web context through its signals. The start handler asks for a
 * decision and either cancels or connects the handlers for the later stages. Choosing the
 * destination reserves an empty file, stores its path on the WebKitDownload and gives the engine
 * its URI. The later handlers read that path back and do nothing for a download that never got
 * one.
 */
#include "shell/gtk/downloads.h"

#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/download_decision.h"
#include "shell/download_names.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/shell_window.h"
#include "shell/posix/download_folder.h"

namespace velmoria::shell::gtk {

namespace {

// The path a saved download was given (set on the WebKitDownload).
constexpr const char* DESTINATION_KEY = "velmoria-download-path";
// The engine writes a download beside its destination, under the
// destination's name with this suffix, and renames it when it is complete.
constexpr std::string_view ENGINE_PARTIAL_SUFFIX = ".wkdownload";

DownloadRequest request_of(WebKitDownload* download, ShellWindow& window) {
  const char* source = nullptr;
  const char* referrer = nullptr;
  if (WebKitURIRequest* uri_request = webkit_download_get_request(download)) {
    source = webkit_uri_request_get_uri(uri_request);
    // A request that is not HTTP has no headers; the referrer then goes on as an empty string.
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uri_request))
      referrer = soup_message_headers_get_one(headers, "Referer");
  }
  return download_request(source ? source : "", referrer ? referrer : "", window.committed_page(),
                          window.claim_voucher(RequestKind::Download));
}

DownloadDecision decide(WebKitDownload* download, ShellApp& app) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  std::shared_ptr<ShellWindow> window = view ? app.find_window_for_view(view) : nullptr;
  // Without a window there is no download handler to ask, so the download is cancelled. The shared
  // pointer keeps a found window alive while its handler runs.
  if (!window) return DownloadDecision::Cancel;
  return decide_download(&window->attributes().on_download, request_of(download, *window));
}

const char* destination_of(WebKitDownload* download) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(download), DESTINATION_KEY));
}

// Returns TRUE even after cancelling: the signal counts as handled and nothing else picks a
// destination.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string directory = download_directory();
  // An existing folder counts as success; the mode applies only to folders made here.
  if (g_mkdir_with_parents(directory.c_str(), 0755) != 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto reserved = posix::reserve_download_file(directory, download_file_name(suggested ? suggested : ""),
                                        ENGINE_PARTIAL_SUFFIX);
  if (!reserved) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string& path = reserved.value();
  GCharPtr uri{g_filename_to_uri(path.c_str(), nullptr, nullptr)};
  // The path is not stored on the download yet, so on_failed could not find the reserved file; it
  // is removed here instead.
  if (!uri) {
    (void)g_unlink(path.c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  // The download owns this copy and frees it with itself. It is stored before the destination is
  // set, so the later handlers find it.
  g_object_set_data_full(G_OBJECT(download), DESTINATION_KEY, g_strdup(path.c_str()), g_free);
  // The file is the one just made for this download: the engine writes into
  // it (keeping its mode), and nothing that was there before is touched.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_created_destination(WebKitDownload* download, gchar*, gpointer) {
  if (const char* path = destination_of(download)) (void)posix::strip_execute_bits(path);
}

// A cancelled download ends here too, as WebKit reports a cancel as a failure.
void on_failed(WebKitDownload* download, GError*, gpointer) {
  // The empty file made for a download that never wrote goes again.
  const char* path = destination_of(download);
  if (!path) return;
  GStatBuf status{};
  // lstat looks at the entry itself, so a link at this path is left alone, and so is a file with
  // even one byte in it.
  if (g_lstat(path, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0)
    (void)g_unlink(path);
}

void on_finished(WebKitDownload* download, gpointer) {
  // Done again at the end, since the file now at this path is the one the engine renamed into
  // place.
  if (const char* path = destination_of(download)) (void)posix::strip_execute_bits(path);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  if (decide(download, app) != DownloadDecision::Save) {
    webkit_download_cancel(download);
    return;
  }
  // Connected only for a download that is to be saved, so one cancelled above runs none of these
  // handlers.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

std::string download_directory() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // GLib gives null when the user has no download directory configured.
  if (special && *special) return special;
  GCharPtr fallback{g_build_filename(g_get_home_dir(), "Downloads", nullptr)};
  return fallback.get();
}

void watch_downloads(WebKitWebContext* context, ShellApp& app) {
  // The signal keeps a bare pointer, so `app` must outlive the context or at least its last
  // download.
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace velmoria::shell::gtk
