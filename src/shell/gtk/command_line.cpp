// The program's own command line on Linux, read from /proc/self/cmdline:
// each argument ends with a zero byte.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/builder.h"

namespace velmoria::shell {

std::vector<std::string> process_command_line() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::string current;
  for (char c : bytes) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

}  // namespace velmoria::shell
