/*
 * Decides on downloads the browser announces and moves the finished files into the user's download
 * folder. behaviour() has to run first, because without a staging folder will_begin() cancels
 * everything. An allowed download is noted under its guid, and progress() takes that note as the
 * permission to keep the file; a finished file without one is deleted.
 */
#include "shell/chromium/downloads.h"

#include <errno.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "shell/chromium/asset_origin.h"
#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"
#include "shell/download_decision.h"
#include "shell/download_names.h"
#include "shell/posix/download_folder.h"

namespace velmoria::shell::chromium {

namespace {

// The browser's ids are its own; only plain ones name a staged file.
bool plain_id(const std::string& id) {
  // The id becomes the last part of a path that is moved or unlinked, so slashes and dots are
  // refused: "../x" must not lead out of the staging folder.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!g_ascii_isalnum(c) && c != '-') return false;
  return true;
}

bool move_file(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  // Only a rename across file systems goes on to the copy; after any other failure the caller
  // removes both files.
  if (errno != EXDEV) return false;
  // Another file system: copied into the reserved file, then removed.
  {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    out.flush();
    if (!out) return false;
  }
  return unlink(from.c_str()) == 0;
}

}  // namespace

std::string download_directory() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special && *special) return special;
  // This string is ours to free, unlike the special folder's name above, which belongs to GLib.
  gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string out = fallback ? fallback : "";
  g_free(fallback);
  return out;
}

nlohmann::json Downloads::behaviour(const std::string& staging) {
  m_staging = staging;
  // A folder left from an earlier run is used again. On other errors the empty m_staging marks
  // downloads as off for the later calls.
  if (mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) m_staging.clear();
  if (m_staging.empty()) return {{"behavior", "deny"}, {"eventsEnabled", true}};
  // With "allowAndName" the browser names the file by its guid, which is how progress() finds it.
  return {{"behavior", "allowAndName"}, {"downloadPath", m_staging}, {"eventsEnabled", true}};
}

void Downloads::will_begin(const nlohmann::json& params) {
  const std::string guid = params.value("guid", "");
  ProtocolClient* c = m_app.client();
  if (guid.empty() || !c) return;
  const std::string frame = params.value("frameId", "");
  std::shared_ptr<ShellWindow> window;
  for (const auto& candidate : m_app.windows())
    if (auto w = std::static_pointer_cast<ShellWindow>(candidate); w->frame_address(frame)) window = w;
  // Starts as a refusal: a frame that no window knows, an odd id or no staging folder leaves it
  // so, and the program's handler is not asked.
  DownloadDecision decision = DownloadDecision::Cancel;
  if (window && plain_id(guid) && !m_staging.empty()) {
    // The frame that started the download is the one the browser names
    // (the engine's own report), as the program sees its address; one that
    // committed nothing yet is its parent's making. The browser does not
    // say which Referer went with the request.
    const auto started_by = program_url(*window->frame_address(frame), m_app.context());
    const DownloadRequest request =
        download_request(params.value("url", ""), std::string(), window->committed_page(), started_by);
    decision = decide_download(&window->attributes().on_download, request);
  }
  if (decision != DownloadDecision::Save) {
    c->send("Browser.cancelDownload", {{"guid", guid}});
    return;
  }
  m_saving[guid] = params.value("suggestedFilename", "");
}

void Downloads::progress(const nlohmann::json& params) {
  const std::string guid = params.value("guid", "");
  const std::string state = params.value("state", "");
  // Reports of a download still running end here; only the two final states are handled.
  if (!plain_id(guid) || m_staging.empty() || (state != "completed" && state != "canceled")) return;
  const std::string staged = m_staging + "/" + guid;
  auto saving = m_saving.find(guid);
  if (state == "canceled" || saving == m_saving.end()) {
    (void)unlink(staged.c_str());
    if (saving != m_saving.end()) m_saving.erase(saving);
    return;
  }
  // Copied out first, since erasing the entry destroys the string.
  const std::string suggested = saving->second;
  m_saving.erase(saving);
  // The name is reserved in the target folder before the move, which then replaces or fills that
  // reserved file.
  auto reserved = posix::reserve_download_file(download_directory(), download_file_name(suggested));
  if (!reserved || !move_file(staged, reserved.value())) {
    // A failed move must not leave the reserved file behind in the user's folder.
    if (reserved) (void)unlink(reserved.value().c_str());
    (void)unlink(staged.c_str());
    return;
  }
  (void)posix::strip_execute_bits(reserved.value());
}

}  // namespace velmoria::shell::chromium
