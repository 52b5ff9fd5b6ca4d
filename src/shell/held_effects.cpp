/*
 * Keeps side effects in order of arrival until their key is settled or dropped. hold() appends to
 * m_held and the lookups search from the front, so of two entries with the same key each settle()
 * or drop() takes one, the older. An exception from an effect stops in run_effects().
 */
#include "shell/held_effects.h"

#include <algorithm>
#include <utility>

namespace velmoria::shell {

void run_effects(Effects& effects) noexcept {
  for (auto& effect : effects) {
    if (!effect) continue;
    try {
      effect();
    } catch (...) {
      // Dropped, as a handler's own failures are.
    }
  }
}

bool EffectCollector::defer(Effect& effect) {
  if (!m_into) return false;
  m_into->push_back(std::move(effect));
  return true;
}

void HeldEffects::hold(std::string key, Effects effects) {
  if (m_held.size() >= MAX_HELD) m_held.erase(m_held.begin());
  m_held.push_back(Entry{std::move(key), std::move(effects)});
}

bool HeldEffects::settle(std::string_view key) {
  const auto found = std::find_if(m_held.begin(), m_held.end(), [&](const Entry& e) { return e.key == key; });
  if (found == m_held.end()) return false;
  // Taken out and erased before running, so an effect that itself calls hold() or settle() can
  // neither invalidate the iterator in use nor run this entry again.
  Effects effects = std::move(found->effects);
  m_held.erase(found);
  run_effects(effects);
  return true;
}

bool HeldEffects::drop(std::string_view key) {
  const auto found = std::find_if(m_held.begin(), m_held.end(), [&](const Entry& e) { return e.key == key; });
  if (found == m_held.end()) return false;
  m_held.erase(found);
  return true;
}

bool HeldEffects::holds(std::string_view key) const noexcept {
  return std::any_of(m_held.begin(), m_held.end(), [&](const Entry& e) { return e.key == key; });
}

}  // namespace velmoria::shell
