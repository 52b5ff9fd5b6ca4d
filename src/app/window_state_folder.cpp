// The user configuration folder on Linux, without GLib: the same rule, read
// from the environment and the passwd database. On Windows the roaming
// application-data folder, from the Win32 layer.
#include "app/window_state_folder.h"

#include <cstdlib>
#include <vector>
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "app/configuration.h"
#ifdef _WIN32
#include "shell/win32/state_folder.h"
#endif

namespace velmoria::app {
#ifndef _WIN32
namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace
#endif

std::optional<std::filesystem::path> user_config_folder_from(
    const std::optional<std::string>& xdg_config_home, const std::optional<std::string>& home,
    const std::optional<std::string>& passwd_home) {
  if (xdg_config_home && !xdg_config_home->empty() && xdg_config_home->front() == '/') {
    return std::filesystem::path(*xdg_config_home);
  }
  if (home && !home->empty()) return std::filesystem::path(*home) / ".config";
  if (passwd_home && !passwd_home->empty()) return std::filesystem::path(*passwd_home) / ".config";
  return std::nullopt;
}

#ifndef _WIN32
std::optional<std::filesystem::path> user_state_folder() {
  const auto xdg = environment("XDG_CONFIG_HOME");
  const auto home = environment("HOME");
  // The passwd database is only asked when the environment gives nothing.
  if ((xdg && !xdg->empty() && xdg->front() == '/') || (home && !home->empty())) {
    return user_config_folder_from(xdg, home, std::nullopt);
  }
  return user_config_folder_from(xdg, home, passwd_home());
}
#else
// Windows: the roaming application-data folder (FOLDERID_RoamingAppData).
std::optional<std::filesystem::path> user_state_folder() { return shell::win32::roaming_app_data_folder(); }
#endif

std::optional<std::filesystem::path> window_state_folder() {
  auto base = user_state_folder();
  if (!base) return std::nullopt;
  return *base / std::string(APP_IDENTIFIER);
}

}  // namespace velmoria::app
