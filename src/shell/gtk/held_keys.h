// Which keys are held down, to tell a person's new key press from the
// keyboard's auto-repeat of a held key: a repeat arrives as another press of
// a key with no release in between. Only a new press is a new input (and a
// new gesture for what a page asks for). No toolkit types here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmoria::shell::gtk {

class HeldKeys {
 public:
  // A press of `key` (its hardware code): true when it is a new press,
  // false when the key was held already (an auto-repeat).
  [[nodiscard]] bool press(std::uint32_t key) {
    if (std::find(m_held.begin(), m_held.end(), key) != m_held.end()) return false;
    // A release missed (a key let go elsewhere) leaves no key held for ever.
    if (m_held.size() >= MAX_HELD) m_held.erase(m_held.begin());
    m_held.push_back(key);
    return true;
  }
  void release(std::uint32_t key) { std::erase(m_held, key); }
  // The keyboard went to another window: releases there are not seen.
  void clear() { m_held.clear(); }

 private:
  static constexpr std::size_t MAX_HELD = 16;
  std::vector<std::uint32_t> m_held;
};

}  // namespace velmoria::shell::gtk
