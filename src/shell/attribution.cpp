/*
 * Maps request kinds to their wire names and back through one table, and keeps the vouchers of a
 * web view in a queue ordered by arrival. Adding, claiming and peeking each drop expired vouchers
 * first, using the time the caller passes in, so a search afterwards sees only live ones.
 */
#include "shell/attribution.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmoria::shell {

namespace {

struct KindName {
  RequestKind kind;
  std::string_view name;
};

// Both lookups read this table, so a new RequestKind needs a row here and a larger array size.
constexpr std::array<KindName, 13> KIND_NAMES{{
    {RequestKind::Geolocation, "geolocation"},
    {RequestKind::UserMedia, "user-media"},
    {RequestKind::DisplayMedia, "display-media"},
    {RequestKind::DeviceInfo, "device-info"},
    {RequestKind::Notification, "notification"},
    {RequestKind::PointerLock, "pointer-lock"},
    {RequestKind::Clipboard, "clipboard"},
    {RequestKind::MediaKeys, "media-keys"},
    {RequestKind::StorageAccess, "storage-access"},
    {RequestKind::NewWindow, "new-window"},
    {RequestKind::Download, "download"},
    {RequestKind::FileChooser, "file-chooser"},
    {RequestKind::ColorChooser, "color-chooser"},
}};

}  // namespace

std::string_view request_kind_name(RequestKind kind) noexcept {
  for (const KindName& entry : KIND_NAMES) {
    if (entry.kind == kind) return entry.name;
  }
  return {};
}

std::optional<RequestKind> parse_request_kind(std::string_view name) noexcept {
  for (const KindName& entry : KIND_NAMES) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

void Vouchers::vouch(RequestKind kind, url::Url frame, Clock::time_point now) {
  // Expiry runs first so that stale entries do not push out a live one at the limit.
  expire(now);
  if (m_vouchers.size() >= MAX_VOUCHERS) m_vouchers.pop_front();
  m_vouchers.push_back(Voucher{kind, std::move(frame), now});
}

void Vouchers::expire(Clock::time_point now) {
  // A voucher from the future (a clock that went back) is no proof either.
  std::erase_if(m_vouchers, [now](const Voucher& v) {
    // The whole queue is tested because lifetimes differ by kind: an old download voucher can
    // outlive a newer one of another kind.
    return v.when > now || now - v.when > voucher_lifetime(v.kind);
  });
}

std::optional<url::Url> Vouchers::claim(RequestKind kind, Clock::time_point now) {
  expire(now);
  const auto found = std::find_if(m_vouchers.begin(), m_vouchers.end(), [kind](const Voucher& v) { return v.kind == kind; });
  if (found == m_vouchers.end()) return std::nullopt;
  // Moved out before the erase, which destroys the voucher and invalidates the iterator.
  url::Url frame = std::move(found->frame);
  m_vouchers.erase(found);
  return frame;
}

std::optional<url::Url> Vouchers::peek(RequestKind kind, Clock::time_point now) {
  expire(now);
  const auto found = std::find_if(m_vouchers.begin(), m_vouchers.end(), [kind](const Voucher& v) { return v.kind == kind; });
  if (found == m_vouchers.end()) return std::nullopt;
  return found->frame;
}

}  // namespace velmoria::shell
