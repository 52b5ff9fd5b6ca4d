// The engine contract: the web-view engine as the program's own routines see
// it. Its shape follows the embedding interfaces the routines are written
// against: a controller yields the web view, the web view yields a settings
// object, optional capabilities may be absent, and every call returns an
// HResult.
//
// Conventions of every interface here:
// - Objects are owned by the engine backend; a pointer handed out stays valid
//   at least until the web view is destroyed. Nobody deletes them.
// - An out parameter is written only on success. A query of an optional
//   capability answers HR_E_NOINTERFACE (or another failure) when it is absent;
//   a backend may also answer HR_S_OK with a null object, which callers treat as
//   "no object" (HR_E_POINTER where the capability is required).
// - Strings cross the contract in UTF-16, as the engine's own strings do.
// - Handlers are added and stay registered for the life of the web view; they
//   are called on the UI thread and return an HResult to the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/hresult.h"

namespace velmoria::engine {

class WebView;

// The registration token of an added handler. The program does not keep it.
struct EventRegistrationToken {
  std::int64_t value = 0;
};

enum class PermissionState : std::int32_t {
  Default = 0,
  Allow = 1,
  Deny = 2,
};
inline constexpr PermissionState COREWEBVIEW2_PERMISSION_STATE_ALLOW = PermissionState::Allow;

// Web error status of a completed navigation (the values the routines name).
enum class WebErrorStatus : std::int32_t {
  Unknown = 0,
  CertificateCommonNameIsIncorrect = 1,
  CertificateExpired = 2,
  ClientCertificateContainsErrors = 3,
  CertificateRevoked = 4,
  CertificateIsInvalid = 5,
  ServerUnreachable = 6,
  Timeout = 7,
  ErrorHttpInvalidServerResponse = 8,
  ConnectionAborted = 9,
  ConnectionReset = 10,
  Disconnected = 11,
  CannotConnect = 12,
  HostNameNotResolved = 13,
  OperationCanceled = 14,
  RedirectFailed = 15,
  UnexpectedError = 16,
};
inline constexpr WebErrorStatus COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED =
    WebErrorStatus::OperationCanceled;

class Settings {
 public:
  virtual HResult put_IsStatusBarEnabled(bool enabled) = 0;
 protected:
  ~Settings() = default;
};

class Settings2 {
 public:
  virtual HResult get_UserAgent(std::u16string* user_agent) = 0;
  virtual HResult put_UserAgent(std::u16string_view user_agent) = 0;
 protected:
  ~Settings2() = default;
};

class Settings3 {
 public:
  virtual HResult put_AreBrowserAcceleratorKeysEnabled(bool enabled) = 0;
 protected:
  ~Settings3() = default;
};

class Settings6 {
 public:
  virtual HResult put_IsSwipeNavigationEnabled(bool enabled) = 0;
 protected:
  ~Settings6() = default;
};

// The settings object with its optional capabilities (QueryInterface).
class SettingsObject : public Settings {
 public:
  virtual HResult query_Settings2(Settings2** out) = 0;
  virtual HResult query_Settings3(Settings3** out) = 0;
  virtual HResult query_Settings6(Settings6** out) = 0;
 protected:
  ~SettingsObject() = default;
};

class PermissionRequestedEventArgs {
 public:
  // The address of the content that asks.
  virtual HResult get_Uri(std::u16string* uri) = 0;
  virtual HResult put_State(PermissionState state) = 0;
 protected:
  ~PermissionRequestedEventArgs() = default;
};

class ContextMenuTarget {
 public:
  virtual HResult get_IsEditable(bool* editable) = 0;
  virtual HResult get_HasSelection(bool* has_selection) = 0;
 protected:
  ~ContextMenuTarget() = default;
};

class ContextMenuRequestedEventArgs {
 public:
  virtual HResult get_ContextMenuTarget(ContextMenuTarget** target) = 0;
  // TRUE: the engine shows no menu of its own.
  virtual HResult put_Handled(bool handled) = 0;
 protected:
  ~ContextMenuRequestedEventArgs() = default;
};

class NavigationCompletedEventArgs {
 public:
  virtual HResult get_IsSuccess(bool* success) = 0;
  virtual HResult get_WebErrorStatus(WebErrorStatus* status) = 0;
 protected:
  ~NavigationCompletedEventArgs() = default;
};

// Handlers get the sender and the argument object; either may be null.
using PermissionRequestedHandler = std::function<HResult(WebView*, PermissionRequestedEventArgs*)>;
using ContextMenuRequestedHandler = std::function<HResult(WebView*, ContextMenuRequestedEventArgs*)>;
using NavigationCompletedHandler = std::function<HResult(WebView*, NavigationCompletedEventArgs*)>;

// The context-menu capability of newer engines (optional).
class WebView11 {
 public:
  virtual HResult add_ContextMenuRequested(ContextMenuRequestedHandler handler,
                                           EventRegistrationToken* token) = 0;
 protected:
  ~WebView11() = default;
};

class WebView {
 public:
  virtual HResult get_Settings(SettingsObject** settings) = 0;
  virtual HResult add_PermissionRequested(PermissionRequestedHandler handler,
                                          EventRegistrationToken* token) = 0;
  virtual HResult add_NavigationCompleted(NavigationCompletedHandler handler,
                                          EventRegistrationToken* token) = 0;
  virtual HResult Navigate(std::u16string_view uri) = 0;
  // The current address; after a failed navigation, the address that failed.
  virtual HResult get_Source(std::u16string* uri) = 0;
  virtual HResult query_WebView11(WebView11** out) = 0;
 protected:
  ~WebView() = default;
};

class Controller {
 public:
  virtual HResult get_CoreWebView2(WebView** web_view) = 0;
 protected:
  ~Controller() = default;
};

// UTF-16 to UTF-8 with unpaired surrogates replaced by U+FFFD, and back.
[[nodiscard]] std::string to_utf8(std::u16string_view text);
[[nodiscard]] std::u16string to_utf16(std::string_view utf8);

}  // namespace velmoria::engine
