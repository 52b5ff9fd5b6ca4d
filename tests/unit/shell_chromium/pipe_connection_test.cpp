// The protocol client on a real pipe, with a fake browser on the other end:
// what the client sends arrives framed, what the peer writes arrives as
// replies and events through the GLib loop, and the peer's end is noticed.
#include "shell/chromium/pipe_connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace velmoria::shell::chromium {
namespace {

using json = nlohmann::json;

struct FakeBrowser {
  int to_browser[2]{-1, -1};    // [1] the client writes, [0] the peer reads
  int from_browser[2]{-1, -1};  // [1] the peer writes, [0] the client reads
  FakeBrowser() {
    EXPECT_EQ(pipe2(to_browser, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(from_browser, O_CLOEXEC), 0);
    fcntl(to_browser[1], F_SETFL, O_NONBLOCK);
    fcntl(from_browser[0], F_SETFL, O_NONBLOCK);
  }
  ~FakeBrowser() {
    for (int fd : {to_browser[0], to_browser[1], from_browser[0], from_browser[1]})
      if (fd >= 0) close(fd);
  }
  std::string read_message() {
    std::string out;
    char c;
    while (read(to_browser[0], &c, 1) == 1 && c != '\0') out.push_back(c);
    return out;
  }
  void write_text(const std::string& text) { ASSERT_EQ(write(from_browser[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  void close_side() {
    close(from_browser[1]);
    from_browser[1] = -1;
  }
};

void spin_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE), usleep(1000);
}

TEST(PipeConnection, TalksToAPeerAndNoticesItsEnd) {
  FakeBrowser peer;
  bool ended = false;
  PipeConnection connection(peer.to_browser[1], peer.from_browser[0], [&] { ended = true; });
  Reply reply;
  bool replied = false;
  std::string event;
  connection.client().on_event([&](std::string_view method, const json&, std::string_view) { event = method; });
  connection.client().send("Browser.getVersion", {}, {}, [&](const Reply& r) {
    reply = r;
    replied = true;
  });
  const json sent = json::parse(peer.read_message());
  EXPECT_EQ(sent["method"], "Browser.getVersion");

  // Garbage first, then the reply and an event in one write.
  peer.write_text(std::string("\x01\x02garbage") + '\0' +
                  json{{"id", sent["id"]}, {"result", {{"product", "Chrome/156"}}}}.dump() + '\0' +
                  json{{"method", "Target.targetCreated"}}.dump() + '\0');
  spin_until([&] { return replied && !event.empty(); });
  ASSERT_TRUE(replied);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.result["product"], "Chrome/156");
  EXPECT_EQ(event, "Target.targetCreated");

  bool late_failed = false;
  connection.client().send("Browser.close", {}, {}, [&](const Reply& r) { late_failed = !r.ok; });
  (void)peer.read_message();
  peer.close_side();
  spin_until([&] { return ended; });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(late_failed);  // pending at the end: answered with an error
}

TEST(PipeConnection, ALargeCommandIsWrittenWholeWhileThePeerReads) {
  FakeBrowser peer;
  PipeConnection connection(peer.to_browser[1], peer.from_browser[0], {});
  const std::string body(1 << 20, 'x');  // far more than a pipe holds
  connection.client().send("Fetch.fulfillRequest", {{"body", body}});
  std::string received;
  fcntl(peer.to_browser[0], F_SETFL, O_NONBLOCK);
  char buffer[65536];
  for (int i = 0; i < 5000 && (received.empty() || received.back() != '\0'); ++i) {
    const ssize_t n = read(peer.to_browser[0], buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    g_main_context_iteration(nullptr, FALSE);
  }
  ASSERT_FALSE(received.empty());
  ASSERT_EQ(received.back(), '\0');
  received.pop_back();
  EXPECT_EQ(json::parse(received)["params"]["body"].get<std::string>().size(), body.size());
}

}  // namespace
}  // namespace velmoria::shell::chromium
