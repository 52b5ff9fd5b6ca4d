// The DevTools protocol as the Chromium backend speaks it: JSON messages,
// each ended by a NUL byte, commands with an id and their replies, events
// with a method, each optionally on a session of one target.
//
// The browser is a separate program and its pipe is untrusted input: a
// message larger than MAX_MESSAGE_BYTES or nested deeper than MAX_JSON_DEPTH
// is dropped (the rest of the stream is read on), text that is no JSON
// object is dropped, a reply to no pending command is dropped. Each message
// is handled on its own: a handler that throws loses only its own message,
// and the messages after it in the same read still reach theirs. Nothing
// here throws out of feed().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmoria::shell::chromium {

inline constexpr std::size_t MAX_MESSAGE_BYTES = 32u * 1024u * 1024u;
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// A command's answer: its "result" object, or the error's message.
struct Reply {
  bool ok = false;
  nlohmann::json result;  // an object when ok
  std::string error;      // the browser's message when not
};

using ReplyHandler = std::function<void(const Reply& reply)>;
// An event: its method, its params (an object) and its session ("" for the
// browser's own).
using ProtocolEventHandler =
    std::function<void(std::string_view method, const nlohmann::json& params, std::string_view session)>;
// Told one line for each message dropped: why, never the message itself.
using DropLog = std::function<void(std::string_view line)>;

class ProtocolClient {
 public:
  // `write` takes each outgoing message, NUL included.
  // Messages longer than `max_message_bytes` are dropped.
  explicit ProtocolClient(std::function<void(std::string bytes)> write,
                          std::size_t max_message_bytes = MAX_MESSAGE_BYTES)
      : m_write(std::move(write)), m_max_message_bytes(max_message_bytes) {}

  // Sends a command; `on_reply` (may be empty) gets its answer once, or an
  // error reply when the connection ends first.
  std::uint64_t send(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                     std::string_view session = {}, ReplyHandler on_reply = {});

  void on_event(ProtocolEventHandler handler) { m_on_event = std::move(handler); }
  // Where dropped messages are told; standard error until set. Only the
  // first MAX_LOGGED_DROPS are told, then one line that the rest are not.
  void on_drop(DropLog log) { m_drop_log = std::move(log); }

  // Bytes read from the browser, in any pieces.
  void feed(std::string_view bytes) noexcept;
  // The connection has ended: every pending command gets an error reply.
  void close() noexcept;

  [[nodiscard]] bool closed() const { return m_closed; }
  [[nodiscard]] std::size_t pending() const { return m_pending.size(); }
  // Messages dropped as malformed or too large, or whose handler failed
  // (for tests and diagnostics).
  [[nodiscard]] std::uint64_t dropped() const { return m_dropped; }

  static constexpr std::uint64_t MAX_LOGGED_DROPS = 20;

 private:
  // Appends one piece of a message to the buffer, or skips it when the
  // message has grown past the limit.
  void take(std::string_view piece) noexcept;
  // One whole message, handled apart from every other: whatever it or its
  // handler throws ends here.
  void dispatch(std::string_view text) noexcept;
  void handle_message(std::string_view text);
  void drop(std::string_view why, std::string_view detail = {}) noexcept;

  std::function<void(std::string bytes)> m_write;
  ProtocolEventHandler m_on_event;
  DropLog m_drop_log;
  std::size_t m_max_message_bytes;
  std::map<std::uint64_t, ReplyHandler> m_pending;
  std::uint64_t m_next_id = 1;
  std::string m_buffer;
  bool m_discarding = false;  // inside a message over the size limit
  bool m_closed = false;
  std::uint64_t m_dropped = 0;
};

// Parses one message with the depth limit; a discarded value when it is too
// deep or no JSON at all.
[[nodiscard]] nlohmann::json parse_bounded(std::string_view text);

}  // namespace velmoria::shell::chromium
