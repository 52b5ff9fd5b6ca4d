#include "shell/chromium/protocol_client.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace velmoria::shell::chromium {

namespace {

// A failed handler's exception text is told at most this long (it may quote
// what it failed on).
constexpr std::size_t MAX_DETAIL_CHARS = 200;

}  // namespace

nlohmann::json parse_bounded(std::string_view text) {
  bool too_deep = false;
  // The parser itself keeps its nesting on the heap; values deeper than the
  // limit are never built, and the whole message is refused.
  nlohmann::json::parser_callback_t limit = [&too_deep](int depth, nlohmann::json::parse_event_t,
                                                        nlohmann::json&) {
    if (depth > static_cast<int>(MAX_JSON_DEPTH)) {
      too_deep = true;
      return false;
    }
    return true;
  };
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
  } catch (...) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

std::uint64_t ProtocolClient::send(std::string_view method, nlohmann::json params, std::string_view session,
                                   ReplyHandler on_reply) {
  const std::uint64_t id = m_next_id++;
  if (m_closed) {
    if (on_reply) on_reply(Reply{false, {}, "the browser has gone"});
    return id;
  }
  nlohmann::json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  std::string bytes = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  bytes.push_back('\0');
  // A command sent without a handler is remembered too: its answer is
  // expected, not an odd message to drop and tell.
  m_pending.emplace(id, std::move(on_reply));
  m_write(std::move(bytes));
  return id;
}

void ProtocolClient::feed(std::string_view bytes) noexcept {
  while (!bytes.empty() && !m_closed) {
    const std::size_t end = bytes.find('\0');
    take(bytes.substr(0, end));
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);
    if (m_discarding) {
      m_discarding = false;
      continue;
    }
    // The buffer is emptied before the message is handled: a handler may
    // feed or close this client.
    std::string message;
    message.swap(m_buffer);
    dispatch(message);
  }
}

void ProtocolClient::take(std::string_view piece) noexcept {
  if (m_discarding) return;  // the rest of an oversized message up to its end
  const bool fits = piece.size() <= m_max_message_bytes && m_buffer.size() <= m_max_message_bytes - piece.size();
  if (fits) {
    try {
      m_buffer.append(piece);
      return;
    } catch (...) {
      // No memory for it: dropped as one too large.
    }
  }
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  m_discarding = true;
  drop("it is larger than the limit");
}

void ProtocolClient::dispatch(std::string_view text) noexcept {
  try {
    handle_message(text);
  } catch (const std::exception& e) {
    drop("its handler failed", e.what());
  } catch (...) {
    drop("its handler failed");
  }
}

void ProtocolClient::drop(std::string_view why, std::string_view detail) noexcept {
  const std::uint64_t count = ++m_dropped;
  if (count > MAX_LOGGED_DROPS + 1) return;
  try {
    std::string line = count > MAX_LOGGED_DROPS
                           ? std::string("velmoria: more messages from the engine were dropped; they are no longer told")
                           : "velmoria: a message from the engine was dropped: " + std::string(why);
    if (!detail.empty()) line += ": " + std::string(detail.substr(0, MAX_DETAIL_CHARS));
    if (m_drop_log) {
      m_drop_log(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  } catch (...) {
    // Telling it is all that is lost.
  }
}

void ProtocolClient::handle_message(std::string_view text) {
  nlohmann::json message = parse_bounded(text);
  if (message.is_discarded() || !message.is_object()) {
    drop("it is no JSON object within the depth limit");
    return;
  }
  std::string session;
  if (auto it = message.find("sessionId"); it != message.end() && it->is_string()) session = it->get<std::string>();

  if (auto id = message.find("id"); id != message.end()) {
    if (!id->is_number_unsigned()) {
      drop("its id is no command number");
      return;
    }
    auto pending = m_pending.find(id->get<std::uint64_t>());
    if (pending == m_pending.end()) {
      drop("it answers no pending command (id " + std::to_string(id->get<std::uint64_t>()) + ")");
      return;
    }
    ReplyHandler handler = std::move(pending->second);
    m_pending.erase(pending);
    if (!handler) return;
    Reply reply;
    if (auto result = message.find("result"); result != message.end() && result->is_object()) {
      reply.ok = true;
      reply.result = std::move(*result);
    } else {
      const auto error = message.find("error");
      if (error != message.end() && error->is_object()) {
        auto text_it = error->find("message");
        reply.error = text_it != error->end() && text_it->is_string() ? text_it->get<std::string>() : "error";
      } else {
        reply.error = "malformed reply";
      }
    }
    handler(reply);
    return;
  }

  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    drop("it has neither an id nor a method");
    return;
  }
  static const nlohmann::json empty = nlohmann::json::object();
  auto params = message.find("params");
  const nlohmann::json& args = params != message.end() && params->is_object() ? *params : empty;
  if (m_on_event) m_on_event(method->get_ref<const std::string&>(), args, session);
}

void ProtocolClient::close() noexcept {
  if (m_closed) return;
  m_closed = true;
  auto pending = std::move(m_pending);
  m_pending.clear();
  for (auto& [id, handler] : pending) {
    try {
      if (handler) handler(Reply{false, {}, "the browser has gone"});
    } catch (...) {
    }
  }
}

}  // namespace velmoria::shell::chromium
