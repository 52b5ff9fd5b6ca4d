// An ordered record of the calls a test fake received, shared by every fake
// object of one test so the order across objects can be asserted.
//
// Entries are plain text: "<object>.<operation>(<arguments>)", for example
// "main.set_decorations(true)", "engine.Navigate(https://velmoria.com/)",
// "opener.open_url(mailto:a@b.c)". A call is recorded whether or not it was
// told to fail.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::fake {

class CallLog {
 public:
  void add(std::string entry) { m_entries.push_back(std::move(entry)); }
  [[nodiscard]] const std::vector<std::string>& entries() const noexcept { return m_entries; }
  void clear() noexcept { m_entries.clear(); }

  // The entries that start with `prefix`, in order ("main." for one window,
  // "engine." for the engine, "opener." for external opens).
  [[nodiscard]] std::vector<std::string> matching(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& e : m_entries) {
      if (std::string_view{e}.substr(0, prefix.size()) == prefix) out.push_back(e);
    }
    return out;
  }
  // True when some entry equals `entry` exactly.
  [[nodiscard]] bool contains(std::string_view entry) const {
    for (const auto& e : m_entries) {
      if (e == entry) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> m_entries;
};

using CallLogPtr = std::shared_ptr<CallLog>;

[[nodiscard]] inline CallLogPtr make_call_log() { return std::make_shared<CallLog>(); }

}  // namespace velmoria::fake
