// What posix_spawn needs from string vectors: null-terminated pointer arrays,
// and this process's environment without some of its variables.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velmoria::test {

// Pointers into `strings` (which must outlive them), ending with nullptr.
inline std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// This process's environment less the variables named (without "=").
inline std::vector<std::string> environment_without(std::initializer_list<std::string_view> names) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry{*e};
    bool dropped = false;
    for (std::string_view name : names) {
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
          entry[name.size()] == '=')
        dropped = true;
    }
    if (!dropped) env.emplace_back(entry);
  }
  return env;
}

}  // namespace velmoria::test
