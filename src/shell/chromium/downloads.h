// Downloads in this engine: the browser writes every download it starts
// into a staging folder of the profile under a name of its own; the window
// whose frame started it decides (the portable rule, with the frame's own
// document as the one that started it); a saved download is moved, once
// complete, into the user's download folder under a name that replaces no
// existing file, without execute bits. A cancelled one is removed.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace velmoria::shell::chromium {

class ShellApp;

class Downloads {
 public:
  explicit Downloads(ShellApp& app) : m_app(app) {}

  // The browser's download behaviour for this staging folder (made 0700).
  [[nodiscard]] nlohmann::json behaviour(const std::string& staging);
  void will_begin(const nlohmann::json& params);
  void progress(const nlohmann::json& params);

 private:
  ShellApp& m_app;
  std::string m_staging;
  // Saved downloads under way: their suggested names, by the browser's id.
  std::map<std::string, std::string> m_saving;
};

// The user's download folder (XDG), or ~/Downloads.
[[nodiscard]] std::string download_directory();

}  // namespace velmoria::shell::chromium
