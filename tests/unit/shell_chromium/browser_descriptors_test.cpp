// The browser's descriptors when it is started: the protocol on 3 and 4,
// its stdout and stderr in the engine log. A fake browser (a shell script)
// writes to stderr and to its reply descriptor, started with the lowest free
// descriptor of this process at 3 and at 4: where the log would land on
// one of the browser's fixed numbers, its stderr must still go to the log
// and nothing but the reply must come out of the pipe.
#include "shell/chromium/browser_process.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmoria::shell::chromium {
namespace {

// Makes `target` the lowest free descriptor for as long as it lives: every
// one below it is held open on /dev/null, and one already at it is moved
// away and put back after.
class LowestFreeDescriptor {
 public:
  explicit LowestFreeDescriptor(int target) : m_target(target) {
    if (fcntl(target, F_GETFD) >= 0) {
      m_saved = fcntl(target, F_DUPFD_CLOEXEC, 100);
      close(target);
    }
    for (;;) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0 || fd >= target) {
        if (fd >= 0) close(fd);
        m_ok = fd == target;
        break;
      }
      m_held.push_back(fd);
    }
  }
  ~LowestFreeDescriptor() {
    for (int fd : m_held) close(fd);
    if (m_saved >= 0) {
      dup2(m_saved, m_target);
      close(m_saved);
    }
  }
  [[nodiscard]] bool ok() const { return m_ok; }

 private:
  int m_target;
  int m_saved = -1;
  bool m_ok = false;
  std::vector<int> m_held;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything the browser writes on the protocol until it closes its end.
std::string read_until_end(int fd) {
  std::string got;
  char buffer[4096];
  for (int waited = 0; waited < 10000;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) == 0) {
      waited += 100;
      continue;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      break;
    }
  }
  return got;
}

const char* const FAKE_BROWSER =
    "#!/bin/sh\n"
    "echo 'browser stderr before' >&2\n"
    "echo 'browser stdout'\n"
    "printf '{\"method\":\"Fake.ready\"}\\000' >&4\n"
    "echo 'browser stderr after' >&2\n";

TEST(BrowserDescriptors, TheBrowsersStderrGoesToTheLogNeverToTheProtocol) {
  char folder_template[] = "/tmp/velmoria-descriptors-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string script = folder + "/fake-browser";
  {
    std::ofstream out(script);
    out << FAKE_BROWSER;
  }
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);

  for (int lowest_free : {3, 4}) {
    SCOPED_TRACE("lowest free descriptor " + std::to_string(lowest_free));
    const std::string profile = folder + "/profile-" + std::to_string(lowest_free);
    ASSERT_EQ(mkdir(profile.c_str(), 0700), 0);
    BrowserOptions options;
    options.executable = script;
    options.profile_dir = profile;
    options.app_url = "about:blank";
    std::string protocol;
    {
      LowestFreeDescriptor layout(lowest_free);
      ASSERT_TRUE(layout.ok());
      auto started = BrowserProcess::start(options);
      ASSERT_TRUE(started) << started.error().message;
      BrowserProcess browser = std::move(started).value();
      protocol = read_until_end(browser.from_browser());
      browser.stop(2000);
    }
    EXPECT_EQ(protocol, std::string("{\"method\":\"Fake.ready\"}") + '\0');
    EXPECT_EQ(read_file(profile + "/engine.log"), "browser stderr before\nbrowser stdout\nbrowser stderr after\n");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmoria::shell::chromium
