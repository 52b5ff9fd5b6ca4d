// Positive attribution of engine requests. A request that gets the program's
// trust (a permission, a new window acting for the service's page, a saved
// download) needs proof that a realm of a trusted frame asked: the backend's
// page-side code (on WebKitGTK the web process extension) wraps the asking
// APIs in trusted frames' realms and reports each call as a voucher (what
// kind of request, which frame) just before the engine sees the request.
// The backend then matches each engine request to a voucher: the same kind,
// the same web view (one Vouchers per web view), given at most
// voucher_lifetime(kind) before, one voucher per request. A request nobody vouched
// for is foreign.
//
// No engine types: the backend maps its engine's request to a RequestKind
// and feeds the clock. An engine that itself reports which frame made a
// request (and that frame's address) gives the same proof directly: its
// backend takes that frame as the requester and needs no vouchers for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include "url/url.h"

namespace velmoria::shell {

enum class RequestKind {
  Geolocation,    // getCurrentPosition, watchPosition
  UserMedia,      // getUserMedia (camera, microphone)
  DisplayMedia,   // getDisplayMedia (the screen)
  DeviceInfo,     // enumerateDevices (device labels)
  Notification,   // Notification.requestPermission
  PointerLock,    // requestPointerLock
  Clipboard,      // clipboard read
  MediaKeys,      // requestMediaKeySystemAccess
  StorageAccess,  // requestStorageAccess
  NewWindow,      // window.open
  Download,       // a download link or frame the page starts
  FileChooser,    // a file input's chooser (its click, showPicker)
  ColorChooser,   // a colour input's chooser (its click, showPicker)
};

// The name of a kind on the wire between page-side code and the backend
// ("geolocation", "user-media", ...), and back. Unknown names give nothing.
[[nodiscard]] std::string_view request_kind_name(RequestKind kind) noexcept;
[[nodiscard]] std::optional<RequestKind> parse_request_kind(std::string_view name) noexcept;

// How long a voucher waits for its request. The engine raises a permission
// or new-window request in the same turn of the page's event loop as the
// call in almost every case; the margin covers a busy UI thread. A download
// shows itself only once the server's answer has come, which takes longer.
inline constexpr std::chrono::milliseconds VOUCHER_LIFETIME{3000};
inline constexpr std::chrono::milliseconds DOWNLOAD_VOUCHER_LIFETIME{15000};
[[nodiscard]] constexpr std::chrono::milliseconds voucher_lifetime(RequestKind kind) noexcept {
  return kind == RequestKind::Download ? DOWNLOAD_VOUCHER_LIFETIME : VOUCHER_LIFETIME;
}
// At most this many vouchers wait at once per web view; the oldest gives way.
inline constexpr std::size_t MAX_VOUCHERS = 64;

class Vouchers {
 public:
  using Clock = std::chrono::steady_clock;

  // A trusted frame at `frame` asked for a request of `kind` at `now`.
  void vouch(RequestKind kind, url::Url frame, Clock::time_point now);
  // The frame that vouched for a request of `kind` arriving at `now`: the
  // oldest live voucher of that kind, which is used up. Absent when there is
  // none (the request is foreign). Vouchers older than their lifetime are
  // dropped on the way.
  [[nodiscard]] std::optional<url::Url> claim(RequestKind kind, Clock::time_point now);
  // The same without using the voucher up: for a request the engine raises
  // as part of another one that was vouched for (the device list that a
  // getUserMedia call asks for first).
  [[nodiscard]] std::optional<url::Url> peek(RequestKind kind, Clock::time_point now);
  // Forgets every voucher (the web view's page has gone, or its process).
  void clear() noexcept { m_vouchers.clear(); }
  [[nodiscard]] std::size_t size() const noexcept { return m_vouchers.size(); }

 private:
  struct Voucher {
    RequestKind kind;
    url::Url frame;
    Clock::time_point when;
  };
  void expire(Clock::time_point now);
  std::deque<Voucher> m_vouchers;
};

}  // namespace velmoria::shell
