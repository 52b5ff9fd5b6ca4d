// A stand-in for the client in the single-instance integration tests: runs
// the real `single-instance` component (real transport, real names) with a
// minimal application and no toolkit.
//
//   instance_probe [--hang] [--] [argument...]
//
// The component sees the program path and the arguments. Standard output:
//   ready                          this is the first copy and it runs
//   received\t<cwd>\t<arg>...      one hand-over, fields escaped (\\ \t \n \xNN)
//   exited                         after SIGTERM/SIGINT, once the lock is released
// --hang makes the hand-over receiver block, so no answer is ever sent.
#include <csignal>
#include <thread>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/configuration.h"
#include "queue_application.h"
#include "shell/single_instance.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "shell/builder.h"
#include "shell/win32/message_pump.h"
#endif

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

std::string escape(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmoria;
  bool hang = false;
  std::vector<std::string> args{argv[0]};
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view flag{argv[i]};
    if (flag == "--hang") {
      hang = true;
    } else if (flag == "--") {
      ++i;
      break;
    } else {
      break;
    }
  }
#ifdef _WIN32
  // The arguments as the system has them (UTF-16, given on as UTF-8), not
  // the ANSI argv; output as bytes.
  (void)argv;
  _setmode(_fileno(stdout), _O_BINARY);
  const std::vector<std::string> wide_args = shell::process_command_line();
  if (!wide_args.empty()) args[0] = wide_args[0];
  for (; i < argc && i < static_cast<int>(wide_args.size()); ++i) args.push_back(wide_args[i]);
#else
  for (; i < argc; ++i) args.emplace_back(argv[i]);
#endif

  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);

  test::QueueApplication app{hang};
  auto component = shell::make_single_instance_component(
      std::string{app::APP_IDENTIFIER},
      [](shell::Application&, std::vector<std::string> received, std::string cwd) {
        std::string line = "received\t" + escape(cwd);
        for (const auto& arg : received) line += "\t" + escape(arg);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      });
  shell::Context context;
  context.identifier = std::string{app::APP_IDENTIFIER};
  if (const auto status = component->initialize(app, context, args); !status) {
    std::fprintf(stderr, "instance_probe: %s\n", status.error().message.c_str());
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);

#ifdef _WIN32
  // The hand-over window lives on this thread: pump its messages. The
  // probe ends when its standard input closes or says "quit".
  std::thread([] {
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr && std::string_view{line}.substr(0, 4) != "quit") {
    }
    g_stop = 1;
  }).detach();
  while (g_stop == 0) {
    shell::win32::pump_messages(std::chrono::milliseconds{20});
    app.run_pending();
  }
#else
  while (g_stop == 0) app.run_pending(std::chrono::milliseconds{20});
#endif
  app.stop_hanging();
  component->on_exit(app);
  app.run_pending();
  std::printf("exited\n");
  std::fflush(stdout);
  return 0;
}
