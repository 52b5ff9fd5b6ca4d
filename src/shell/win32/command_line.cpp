// The program's own command line on Windows: the system's UTF-16 command
// line split the system's way, each argument as UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "shell/builder.h"
#include "shell/win32/utf16.h"

namespace velmoria::shell {

std::vector<std::string> process_command_line() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(win32::narrow(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace velmoria::shell
