// Fuzzes the protocol client's framing and dispatch: the bytes the browser
// writes on its pipe, read in pieces. Input: one byte giving how many
// commands are pending (on which sessions), one byte that sets the sizes of
// the reads, then the stream. Two clients with a small message limit take
// the same stream, one in those pieces (empty reads among them) and one in
// a single read; their handlers read fields as the backend's do, so a field
// of an unexpected type throws out of them, and some throw anyway. Checks:
// - both clients see the same events, replies and drops in the same order:
//   where the reads split the stream makes no difference;
// - every whole message is delivered to one handler or dropped, once, and a
//   failed handler's message is dropped too; an unfinished message is
//   dropped only when it is already over the limit;
// - an event's params are an object; a reply is an object result, or an
//   error with a message; every command with a handler is answered exactly
//   once, the rest with an error when the connection closes; answers to
//   commands without one are taken, neither delivered nor dropped;
// - a dropped message is told in one line, at most MAX_LOGGED_DROPS lines
//   and one more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/chromium/protocol_client.h"

namespace {

using velmoria::shell::chromium::ProtocolClient;
using velmoria::shell::chromium::Reply;
using json = nlohmann::json;

constexpr std::size_t LIMIT = 1024;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "protocol_client_fuzz invariant broken: %s\n", what);
  std::abort();
}

struct Run {
  ProtocolClient client{[](std::string) {}, LIMIT};
  std::vector<std::string> transcript;  // events, replies and drops in order
  std::map<std::uint64_t, int> answers;  // per command: times answered
  std::uint64_t delivered = 0;
  std::uint64_t throws = 0;
  std::uint64_t told = 0;
  std::uint64_t with_handler = 0;

  explicit Run(unsigned commands) {
    client.on_drop([this](std::string_view line) {
      ++told;
      if (line.empty() || line.find('\n') != std::string_view::npos) fail("a drop is told in other than one line");
      transcript.push_back("D");
    });
    client.on_event([this](std::string_view method, const json& params, std::string_view session) {
      ++delivered;
      if (!params.is_object()) fail("an event's params are no object");
      transcript.push_back("E " + std::string(method) + " " + std::string(session) + " " + params.dump());
      // As a frame event's handler reads it: throws when it is of another shape.
      if (params.contains("frame")) {
        ++throws;
        (void)params.at("frame").at("id").get<std::string>();
        --throws;
      }
      if (method == "Throw") {
        ++throws;
        throw 1;
      }
    });
    for (unsigned i = 0; i < commands; ++i) {
      const std::string session = i % 2 ? "S" + std::to_string(i) : "";
      // Every third command is sent without a handler, as most are.
      if (i % 3 == 2) {
        if (client.send("Page.enable", json::object(), session) != i + 1) fail("commands are not numbered from 1");
        continue;
      }
      ++with_handler;
      const std::uint64_t id = client.send("Target.createTarget", json::object(), session, [this, i](const Reply& r) {
        ++delivered;
        ++answers[i];
        if (r.ok && !r.result.is_object()) fail("an ok reply has no object result");
        if (!r.ok && r.error.empty()) fail("an error reply has no message");
        transcript.push_back("R " + std::to_string(i) + " " + (r.ok ? r.result.dump() : "! " + r.error));
        // As a reply handler reads a field: throws when it is of another type.
        ++throws;
        (void)r.result.value("targetId", std::string());
        --throws;
      });
      if (id != i + 1) fail("commands are not numbered from 1");
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned commands = data[0] % 8;
  std::uint32_t split = data[1] | 0x100u;  // where the reads end
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

  Run pieces(commands);
  Run whole(commands);
  for (std::size_t at = 0; at < stream.size();) {
    split ^= split << 13, split ^= split >> 17, split ^= split << 5;
    const std::size_t n = std::min<std::size_t>(split % 41, stream.size() - at);  // 0: an empty read
    pieces.client.feed(stream.substr(at, n));
    at += n;
  }
  whole.client.feed(stream);

  if (pieces.transcript != whole.transcript) fail("where the reads split the stream changed what was handled");
  if (pieces.client.dropped() != whole.client.dropped()) fail("the split changed what was dropped");
  if (pieces.client.pending() != whole.client.pending()) fail("the split changed which commands were answered");

  // Whole messages and the unfinished rest, counted here over the bytes.
  std::uint64_t messages = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = stream.find('\0', start)) != std::string_view::npos; start = end + 1) ++messages;
  const bool rest_over_limit = stream.size() - start > LIMIT;
  for (const Run* run : {&pieces, &whole}) {
    // Answers to commands without a handler are taken without a word.
    const std::uint64_t answered = commands - run->client.pending();
    const std::uint64_t taken = answered - run->answers.size();
    if (run->delivered + taken + run->client.dropped() != messages + run->throws + (rest_over_limit ? 1 : 0))
      fail("a message was neither delivered nor dropped, or both without a failed handler");
    const std::uint64_t expect_told = std::min<std::uint64_t>(run->client.dropped(), ProtocolClient::MAX_LOGGED_DROPS + 1);
    if (run->told != expect_told) fail("drops are not told once each up to the limit");
    for (const auto& [command, times] : run->answers)
      if (times != 1) fail("a command was answered more than once");
  }

  pieces.client.close();
  if (pieces.client.pending() != 0) fail("a command is pending after the end");
  if (pieces.answers.size() != pieces.with_handler) fail("a command was never answered");
  for (const auto& [command, times] : pieces.answers)
    if (times != 1) fail("a command was answered twice by the end");
  return 0;
}
