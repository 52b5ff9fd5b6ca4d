/*
 * Feeds hand-built Wayland requests to WaylandRequests and compares the bytes that come out with
 * the expected ones. The helpers encode single requests, and window_chain() joins those that
 * introduce the object ids which later app id and activation requests use. A WaylandRequests
 * object keeps what it learned from one take() call to the next, so each case starts with a fresh
 * one. A stream that cannot be parsed yields no value instead of bytes.
 */
#include "shell/chromium/wayland_requests.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmoria::shell::chromium {
namespace {

using Clock = std::chrono::steady_clock;

// A request in the wire format: object, size << 16 | opcode, arguments.
struct Wire {
  std::string bytes;
  Wire& word(std::uint32_t value) {
    char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.append(raw, 4);
    return *this;
  }
  Wire& text(std::string_view s) {
    word(static_cast<std::uint32_t>(s.size() + 1));
    bytes.append(s);
    // Appends the NUL, which the length word above counts, and the padding, which it does not. For
    // "velmoria" the length is 9, (9 + 3) & ~3 is 12, and 12 less the 8 characters leaves 4 zero
    // bytes.
    bytes.append(((s.size() + 1 + 3) & ~std::size_t{3}) - s.size(), '\0');
    return *this;
  }
};

std::string message(std::uint32_t object, std::uint16_t opcode, const Wire& args) {
  Wire m;
  // The size covers the 8-byte header too: set_app_id(35, "velmoria") has 4 + 12 bytes of
  // arguments, so its size is 24.
  m.word(object).word(static_cast<std::uint32_t>(8 + args.bytes.size()) << 16 | opcode);
  return m.bytes + args.bytes;
}

// The engine's way to a toplevel: registry 2, xdg_wm_base 5, xdg_surface
// 30 of surface 29, toplevel 35; xdg_activation_v1 21.
std::string window_chain() {
  // A bind carries the global's name, its interface as text, the version and the new id, so 7 and
  // 31 are registry names while 5 and 21 are the ids that later requests address.
  return message(1, 1, Wire().word(2)) + message(2, 0, Wire().word(7).text("xdg_wm_base").word(5).word(5)) +
         message(2, 0, Wire().word(31).text("xdg_activation_v1").word(1).word(21)) +
         message(5, 2, Wire().word(30).word(29)) + message(30, 1, Wire().word(35));
}

std::string set_app_id(std::uint32_t toplevel, std::string_view id) { return message(toplevel, 3, Wire().text(id)); }
std::string activate(std::string_view token) { return message(21, 2, Wire().text(token).word(29)); }

std::string through(WaylandRequests& requests, const std::string& bytes, Clock::time_point now = Clock::now()) {
  auto out = requests.take(bytes, now);
  EXPECT_TRUE(out.has_value());
  return out.value_or("");
}

TEST(WaylandRequests, TheToplevelsAppIdBecomesTheProgramsAndNothingElseChanges) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const std::string chain = window_chain();
  // Apart from the first case, out equals in: opcode 3 alone does not make a request an app id,
  // the object must be a toplevel that came from an xdg_wm_base and still exists.
  const Case cases[] = {
      {"the toplevel's app id", chain + set_app_id(35, "chrome-x-Default"), chain + set_app_id(35, "velmoria")},
      {"opcode 3 of an object not followed", chain + set_app_id(36, "other"), chain + set_app_id(36, "other")},
      {"the xdg_surface's opcode 3 (set_window_geometry)",
       chain + message(30, 3, Wire().word(0).word(0).word(10).word(10)),
       chain + message(30, 3, Wire().word(0).word(0).word(10).word(10))},
      {"after the toplevel's destroy its id is another object's",
       chain + message(35, 0, Wire()) + set_app_id(35, "reused"),
       chain + message(35, 0, Wire()) + set_app_id(35, "reused")},
      {"a wm_base bound under another interface name",
       message(1, 1, Wire().word(2)) + message(2, 0, Wire().word(7).text("zxdg_shell_v6").word(1).word(5)) +
           message(5, 2, Wire().word(30).word(29)) + message(30, 1, Wire().word(35)) + set_app_id(35, "x"),
       message(1, 1, Wire().word(2)) + message(2, 0, Wire().word(7).text("zxdg_shell_v6").word(1).word(5)) +
           message(5, 2, Wire().word(30).word(29)) + message(30, 1, Wire().word(35)) + set_app_id(35, "x")},
  };
  for (const Case& c : cases) {
    WaylandRequests requests("velmoria");
    EXPECT_EQ(through(requests, c.in), c.out) << c.what;
  }
}

TEST(WaylandRequests, MessagesSplitAnywhereComeOutWholeAndTheSame) {
  // The engine's name has 43 characters and ours 8, so the request shrinks from 56 bytes to 24 and
  // the size in its header must change along with the text.
  const std::string in = window_chain() + set_app_id(35, "chrome-a-much-longer-name-than-ours-Default");
  const std::string want = window_chain() + set_app_id(35, "velmoria");
  // None of these is a multiple of 4, so cuts fall inside headers, lengths and text.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{13}}) {
    WaylandRequests requests("velmoria");
    std::string out;
    for (std::size_t at = 0; at < in.size(); at += piece) out += through(requests, in.substr(at, piece));
    EXPECT_EQ(out, want) << "pieces of " << piece;
  }
}

TEST(WaylandRequests, TheLaunchersTokenReplacesTheEnginesOnceWhileItIsGood) {
  // One fixed time serves both for the deadlines and for take(), so the result does not depend on
  // how long the test runs.
  const auto now = Clock::now();
  struct Case {
    const char* what;
    std::string token;
    Clock::time_point until;
    std::string first, second;
  };
  // The explicit length 9 keeps the NUL inside the token; without it the string would end at "bad"
  // and be an ordinary token.
  const Case cases[] = {
      {"a waiting token: the next activation only", "launcher-1", now + std::chrono::seconds(5),
       activate("launcher-1"), activate("engine-2")},
      {"a token past its time", "launcher-1", now - std::chrono::seconds(1), activate("engine-1"),
       activate("engine-2")},
      {"no token", "", now + std::chrono::seconds(5), activate("engine-1"), activate("engine-2")},
      {"a token with a NUL is none", std::string("bad\0token", 9), now + std::chrono::seconds(5),
       activate("engine-1"), activate("engine-2")},
      {"an over-long token is none", std::string(2000, 'a'), now + std::chrono::seconds(5), activate("engine-1"),
       activate("engine-2")},
  };
  for (const Case& c : cases) {
    WaylandRequests requests("velmoria");
    (void)through(requests, window_chain(), now);
    requests.use_token_for_next_activation(c.token, c.until);
    EXPECT_EQ(through(requests, activate("engine-1"), now), c.first) << c.what;
    EXPECT_EQ(through(requests, activate("engine-2"), now), c.second) << c.what;
  }
}

TEST(WaylandRequests, TheChangesAreTracedInLibwaylandsForm) {
  WaylandRequests requests("velmoria");
  (void)through(requests, window_chain() + set_app_id(35, "chrome-x"));
  requests.use_token_for_next_activation("tok", Clock::now() + std::chrono::seconds(5));
  (void)through(requests, activate("engine"));
  const auto trace = requests.take_trace();
  // The requests of window_chain() pass unchanged and leave no entry, so just the app id and the
  // activation are counted.
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_NE(trace[0].find("xdg_toplevel@35.set_app_id(\"velmoria\")"), std::string::npos) << trace[0];
  EXPECT_NE(trace[1].find("xdg_activation_v1@21.activate(\"tok\", wl_surface@29)"), std::string::npos) << trace[1];
  EXPECT_TRUE(requests.take_trace().empty());
}

TEST(WaylandRequests, AStreamThatIsNoWaylandStreamIsRefused) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  Wire short_size;
  short_size.word(1).word(4u << 16 | 1);
  Wire odd_size;
  // The "xx" added below brings the stream to 14 bytes, so all 10 that the header claims are
  // present and the refusal comes from the size itself.
  odd_size.word(1).word(10u << 16 | 1).word(2);
  // A string longer than its message.
  Wire long_string;
  long_string.word(35).word(12u << 16 | 3).word(400);
  // A string without its NUL.
  Wire no_nul;
  // The four 'a' bytes fill the length of 4, leaving no room for the NUL that the length has to
  // include.
  no_nul.word(35).word(16u << 16 | 3).word(4).word(0x61616161);
  const Case cases[] = {
      {"a size below the header", short_size.bytes},
      {"a size that is no multiple of 4", odd_size.bytes + "xx"},
      {"a string past its message", long_string.bytes},
      {"a string without its NUL", no_nul.bytes},
  };
  for (const Case& c : cases) {
    // The chain makes 35 a toplevel, so that the two string cases are read as its set_app_id.
    WaylandRequests requests("velmoria");
    (void)through(requests, window_chain());
    EXPECT_FALSE(requests.take(c.bytes, Clock::now()).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace velmoria::shell::chromium
