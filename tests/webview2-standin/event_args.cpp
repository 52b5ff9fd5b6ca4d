// The stand-in's event argument objects: they answer what the engine would
// and keep what the backend set (Cancel, Handled, State, the new window,
// the response).
#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "standin.h"

namespace velmoria::test::standin {
namespace {

// Answers the questions a handler asks about an event and stores what it decides. A typical method
// first reports to Engine::enter through ENTER, which records the call and may return a planted
// failure, then copies a member out or stores a new value. Null out pointers get E_POINTER;
// strings leave as task memory the caller frees, and objects leave with a reference the caller
// releases. Where a handler may take a deferral, Deferrable counts the open ones and holds back
// the follow-up step until the last completes. Accessors such as new_window(), response() and
// settle() then turn the stored decisions into a result.
HRESULT out_string(LPWSTR* out, std::wstring_view text) {
  if (out == nullptr) return E_POINTER;
  *out = task_string(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// T is deduced from both arguments, so a call names it, as in out_value<UINT64>, where the stored
// type may not match the out type exactly.
template <class T>
HRESULT out_value(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT out_bool(BOOL* out, bool value) { return out_value<BOOL>(out, value ? TRUE : FALSE); }

// An empty Ref gives a null pointer together with S_OK, so a caller has to check the pointer as
// well as the result.
template <class I, class T>
HRESULT out_object(I** out, const Ref<T>& object) {
  if (out == nullptr) return E_POINTER;
  *out = object ? static_cast<I*>(object.copy()) : nullptr;
  return S_OK;
}

// Any nonzero BOOL is shown as TRUE, in line with the setters, which store value != FALSE.
std::string flag(BOOL value) { return value ? "TRUE" : "FALSE"; }

// HTTP header names ignore case, so "Content-Type" matches "content-type". The sizes are compared
// first because this form of std::equal would otherwise read past the end of a shorter b.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

}  // namespace

// A macro, because it has to return from the method that uses it, which must return an HRESULT. It
// comes before the argument checks, so a call with a null pointer is still recorded. On a planted
// failure the method stops here, with its out parameter unwritten and its members unchanged.
#define ENTER(method, arguments)                                   \
  if (const HRESULT entered = engine().enter(method, arguments); FAILED(entered)) return entered

// ---- Deferrals --------------------------------------------------------------

Deferral::Deferral(Engine& engine, std::string owner, std::function<void()> on_complete)
    : StubICoreWebView2Deferral(engine), m_owner(std::move(owner)), m_on_complete(std::move(on_complete)) {}

// Each deferral counts once: a repeated Complete is recorded and gets S_OK, but does not lower the
// count of open deferrals again.
HRESULT Deferral::Complete() {
  ENTER("ICoreWebView2Deferral::Complete", m_owner);
  if (m_completed) return S_OK;
  m_completed = true;
  // The flag is set and the function moved out of the member before it runs, so a Complete made
  // from inside it finds nothing left to do.
  if (m_on_complete) std::exchange(m_on_complete, nullptr)();
  return S_OK;
}

// Meant to be called once the handlers have returned. With no deferral open, next runs at once,
// which also covers a deferral completed inside the handler. With two open, m_open goes 2, 1, 0
// and next runs inside the second Complete.
void Deferrable::then(std::function<void()> next) {
  if (m_open == 0) {
    next();
    return;
  }
  m_next = std::move(next);
}

HRESULT Deferrable::take_deferral(Engine& engine, const std::string& owner, ICoreWebView2Deferral** deferral) {
  // Checked before the counters move; a deferral counted but never handed out could not be
  // completed, and next would wait forever.
  if (deferral == nullptr) return E_POINTER;
  // m_taken only grows and tells how many deferrals were ever asked for, while m_open falls again
  // as they complete.
  ++m_taken;
  ++m_open;
  // The deferral keeps a plain pointer to these arguments and no reference, so they must outlive
  // its completion.
  auto made = make<Deferral>(engine, "Deferral", owner, [this] {
    // m_next is still empty when the last deferral completes before then() is called; then() finds
    // m_open at 0 and runs the step itself.
    if (--m_open == 0 && m_next) std::exchange(m_next, nullptr)();
  });
  *deferral = made.copy();
  return S_OK;
}

// ---- NavigationStarting -------------------------------------------------------

NavigationStartingArgs::NavigationStartingArgs(Engine& engine, std::wstring uri, std::uint64_t id,
                                               bool user_initiated, bool redirected)
    : StubICoreWebView2NavigationStartingEventArgs3(engine), m_uri(std::move(uri)), m_id(id),
      m_user_initiated(user_initiated), m_redirected(redirected) {}

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) {
  ENTER("ICoreWebView2NavigationStartingEventArgs::get_Uri", "");
  return out_string(uri, m_uri);
}
HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* value) {
  ENTER("ICoreWebView2NavigationStartingEventArgs::get_IsUserInitiated", "");
  return out_bool(value, m_user_initiated);
}
HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* value) {
  ENTER("ICoreWebView2NavigationStartingEventArgs::get_IsRedirected", "");
  return out_bool(value, m_redirected);
}
HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) {
  ENTER("ICoreWebView2NavigationStartingEventArgs::get_Cancel", "");
  return out_bool(cancel, m_cancel);
}
// Only stores the decision; the value can be changed again, and the last one set counts.
HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
  ENTER("ICoreWebView2NavigationStartingEventArgs::put_Cancel", flag(cancel));
  m_cancel = cancel != FALSE;
  return S_OK;
}
HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id) {
  ENTER("ICoreWebView2NavigationStartingEventArgs::get_NavigationId", "");
  return out_value<UINT64>(id, m_id);
}
HRESULT NavigationStartingArgs::get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) {
  // The name carries the interface that declares the method, here the one ending in 3. A test that
  // plants a failure must use this exact text.
  ENTER("ICoreWebView2NavigationStartingEventArgs3::get_NavigationKind", "");
  // Fixed: reloads and history moves are reported as new documents too.
  return out_value(kind, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
}

// ---- Load events ----------------------------------------------------------------

HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* value) {
  ENTER("ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage", "");
  return out_bool(value, m_error_page);
}
HRESULT ContentLoadingArgs::get_NavigationId(UINT64* id) {
  ENTER("ICoreWebView2ContentLoadingEventArgs::get_NavigationId", "");
  return out_value<UINT64>(id, m_id);
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* value) {
  ENTER("ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess", "");
  return out_bool(value, m_success);
}
// Independent of get_IsSuccess: both return what the object was made with, and nothing here checks
// that they agree.
HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) {
  ENTER("ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus", "");
  return out_value(value, m_status);
}
HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* id) {
  ENTER("ICoreWebView2NavigationCompletedEventArgs::get_NavigationId", "");
  return out_value<UINT64>(id, m_id);
}
HRESULT NavigationCompletedArgs::get_HttpStatusCode(int* value) {
  ENTER("ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode", "");
  return out_value(value, m_http_status);
}

HRESULT SourceChangedArgs::get_IsNewDocument(BOOL* value) {
  ENTER("ICoreWebView2SourceChangedEventArgs::get_IsNewDocument", "");
  return out_bool(value, m_new_document);
}

HRESULT DomContentLoadedArgs::get_NavigationId(UINT64* id) {
  ENTER("ICoreWebView2DOMContentLoadedEventArgs::get_NavigationId", "");
  return out_value<UINT64>(id, m_id);
}

// ---- New windows --------------------------------------------------------------

HRESULT WindowFeatures::get_HasPosition(BOOL* value) {
  ENTER("ICoreWebView2WindowFeatures::get_HasPosition", "");
  return out_bool(value, m_features.position.has_value());
}
HRESULT WindowFeatures::get_HasSize(BOOL* value) {
  ENTER("ICoreWebView2WindowFeatures::get_HasSize", "");
  return out_bool(value, m_features.size.has_value());
}
HRESULT WindowFeatures::get_Left(UINT32* value) {
  ENTER("ICoreWebView2WindowFeatures::get_Left", "");
  // Without a position the answer is 0 with S_OK, so only get_HasPosition tells a missing position
  // from a real 0. The out type is unsigned, so a left edge of -10 comes out as 4294967286.
  return out_value<UINT32>(value, m_features.position ? static_cast<UINT32>(m_features.position->x) : 0);
}
HRESULT WindowFeatures::get_Top(UINT32* value) {
  ENTER("ICoreWebView2WindowFeatures::get_Top", "");
  return out_value<UINT32>(value, m_features.position ? static_cast<UINT32>(m_features.position->y) : 0);
}
HRESULT WindowFeatures::get_Width(UINT32* value) {
  ENTER("ICoreWebView2WindowFeatures::get_Width", "");
  // Size is optional apart from position, so a request can carry a width and height and still
  // report no position.
  return out_value<UINT32>(value, m_features.size ? static_cast<UINT32>(m_features.size->cx) : 0);
}
HRESULT WindowFeatures::get_Height(UINT32* value) {
  ENTER("ICoreWebView2WindowFeatures::get_Height", "");
  return out_value<UINT32>(value, m_features.size ? static_cast<UINT32>(m_features.size->cy) : 0);
}
// These four answer without ENTER, so they leave no line in the record and cannot be made to fail
// with Engine::fail().
HRESULT WindowFeatures::get_ShouldDisplayMenuBar(BOOL* value) { return out_bool(value, true); }
HRESULT WindowFeatures::get_ShouldDisplayStatus(BOOL* value) { return out_bool(value, true); }
HRESULT WindowFeatures::get_ShouldDisplayToolbar(BOOL* value) { return out_bool(value, true); }
HRESULT WindowFeatures::get_ShouldDisplayScrollBars(BOOL* value) { return out_bool(value, true); }

HRESULT FrameInfo::get_Name(LPWSTR* value) {
  ENTER("ICoreWebView2FrameInfo::get_Name", "");
  return out_string(value, m_name);
}
HRESULT FrameInfo::get_Source(LPWSTR* value) {
  ENTER("ICoreWebView2FrameInfo::get_Source", "");
  return out_string(value, m_source);
}
HRESULT FrameInfo::get_ParentFrameInfo(ICoreWebView2FrameInfo** value) {
  ENTER("ICoreWebView2FrameInfo2::get_ParentFrameInfo", "");
  // A frame without a parent gives null and S_OK, which is where a walk up the frames ends.
  return out_object(value, m_parent);
}
HRESULT FrameInfo::get_FrameId(UINT32* id) {
  ENTER("ICoreWebView2FrameInfo2::get_FrameId", "");
  return out_value<UINT32>(id, m_id);
}
HRESULT FrameInfo::get_FrameKind(COREWEBVIEW2_FRAME_KIND* kind) {
  ENTER("ICoreWebView2FrameInfo2::get_FrameKind", "");
  return out_value(kind, m_kind);
}

NewWindowArgs::NewWindowArgs(Engine& engine, std::wstring uri, bool user_initiated, RequestedFeatures features,
                             Ref<ICoreWebView2FrameInfo> source_frame)
    : StubICoreWebView2NewWindowRequestedEventArgs3(engine), m_uri(std::move(uri)),
      m_user_initiated(user_initiated), m_features(features), m_source_frame(std::move(source_frame)) {}

HRESULT NewWindowArgs::get_Uri(LPWSTR* uri) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs::get_Uri", "");
  return out_string(uri, m_uri);
}
// Checks run from the most basic to the most specific, and a refusal returns before anything is
// stored, so a window accepted earlier stays in place. Null skips the checks and clears the
// window.
HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* window) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow", window == nullptr ? "null" : "web view");
  if (window != nullptr) {
    // The engine takes only a web view of the requester's environment that
    // has not navigated yet.
    WebView* given = nullptr;
    for (WebView* webview : engine().webviews()) {
      // Compares addresses against the engine's own list instead of casting window down, so an
      // object that is not one of these web views is refused and never treated as a WebView.
      if (static_cast<ICoreWebView2*>(webview) == window) given = webview;
    }
    if (given == nullptr) return E_INVALIDARG;
    // With requester_environment left null, this check is off and a web view of any environment
    // passes.
    if (requester_environment != nullptr && &given->environment() != requester_environment) {
      // The HRESULT alone does not tell this refusal from an unknown web view, since both are
      // E_INVALIDARG; the note in the record does.
      engine().note("put_NewWindow refused: a web view of another environment");
      return E_INVALIDARG;
    }
    // A single recorded navigation is enough to refuse. ERROR_INVALID_STATE is 5023, so the caller
    // sees 0x8007139F.
    if (!given->navigations().empty()) {
      engine().note("put_NewWindow refused: the web view has navigated already");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
  }
  m_new_window = Ref<ICoreWebView2>(window);
  return S_OK;
}
HRESULT NewWindowArgs::get_NewWindow(ICoreWebView2** window) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs::get_NewWindow", "");
  return out_object(window, m_new_window);
}
HRESULT NewWindowArgs::put_Handled(BOOL handled) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs::put_Handled", flag(handled));
  m_handled = handled != FALSE;
  return S_OK;
}
HRESULT NewWindowArgs::get_Handled(BOOL* handled) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs::get_Handled", "");
  return out_bool(handled, m_handled);
}
HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* value) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs::get_IsUserInitiated", "");
  return out_bool(value, m_user_initiated);
}
HRESULT NewWindowArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs::GetDeferral", "");
  // The event name becomes the deferral's owner text, so its completion is recorded as
  // "ICoreWebView2Deferral::Complete(NewWindowRequested)".
  return take_deferral(engine(), "NewWindowRequested", deferral);
}
HRESULT NewWindowArgs::get_WindowFeatures(ICoreWebView2WindowFeatures** value) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures", "");
  // Tested before make(), so no object is created without a place to hand it to. Each successful
  // call makes a new features object.
  if (value == nullptr) return E_POINTER;
  *value = make<WindowFeatures>(engine(), "WindowFeatures", m_features).copy();
  return S_OK;
}
HRESULT NewWindowArgs::get_Name(LPWSTR* value) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs2::get_Name", "");
  return out_string(value, L"");
}
HRESULT NewWindowArgs::get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) {
  ENTER("ICoreWebView2NewWindowRequestedEventArgs3::get_OriginalSourceFrameInfo", "");
  return out_object(value, m_source_frame);
}
// Gets from the stored interface pointer back to the WebView by searching the engine's list. The
// result is null when no window was set, or when that web view has left the list.
WebView* NewWindowArgs::new_window() const {
  for (WebView* webview : engine().webviews()) {
    if (static_cast<ICoreWebView2*>(webview) == m_new_window.get()) return webview;
  }
  return nullptr;
}

// ---- Permissions ------------------------------------------------------------

HRESULT PermissionArgs::get_Uri(LPWSTR* uri) {
  ENTER("ICoreWebView2PermissionRequestedEventArgs::get_Uri", "");
  return out_string(uri, m_uri);
}
HRESULT PermissionArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) {
  ENTER("ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind", "");
  return out_value(kind, m_kind);
}
HRESULT PermissionArgs::get_IsUserInitiated(BOOL* value) {
  ENTER("ICoreWebView2PermissionRequestedEventArgs::get_IsUserInitiated", "");
  return out_bool(value, m_user_initiated);
}
HRESULT PermissionArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* state) {
  ENTER("ICoreWebView2PermissionRequestedEventArgs::get_State", "");
  return out_value(state, m_state);
}
HRESULT PermissionArgs::put_State(COREWEBVIEW2_PERMISSION_STATE state) {
  // The state is recorded as its number, so allowing shows up as "put_State(1)". The value is
  // stored without a range check.
  ENTER("ICoreWebView2PermissionRequestedEventArgs::put_State", std::to_string(static_cast<int>(state)));
  m_state = state;
  return S_OK;
}
HRESULT PermissionArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ENTER("ICoreWebView2PermissionRequestedEventArgs::GetDeferral", "");
  return take_deferral(engine(), "PermissionRequested", deferral);
}
HRESULT PermissionArgs::get_Handled(BOOL* value) {
  ENTER("ICoreWebView2PermissionRequestedEventArgs2::get_Handled", "");
  return out_bool(value, m_handled);
}
// Separate from State: setting one leaves the other as it was, so a handler that decides has to
// set both.
HRESULT PermissionArgs::put_Handled(BOOL value) {
  ENTER("ICoreWebView2PermissionRequestedEventArgs2::put_Handled", flag(value));
  m_handled = value != FALSE;
  return S_OK;
}
HRESULT PermissionArgs::get_SavesInProfile(BOOL* value) {
  ENTER("ICoreWebView2PermissionRequestedEventArgs3::get_SavesInProfile", "");
  return out_bool(value, m_saves);
}
HRESULT PermissionArgs::put_SavesInProfile(BOOL value) {
  ENTER("ICoreWebView2PermissionRequestedEventArgs3::put_SavesInProfile", flag(value));
  // Only the wish is kept; nothing is written to a profile here.
  m_saves = value != FALSE;
  return S_OK;
}

// ---- Web messages -----------------------------------------------------------

HRESULT WebMessageArgs::get_Source(LPWSTR* value) {
  ENTER("ICoreWebView2WebMessageReceivedEventArgs::get_Source", "");
  return out_string(value, m_source);
}
// Works for every message, while TryGetWebMessageAsString below answers only for one posted as a
// string.
HRESULT WebMessageArgs::get_WebMessageAsJson(LPWSTR* value) {
  ENTER("ICoreWebView2WebMessageReceivedEventArgs::get_WebMessageAsJson", "");
  return out_string(value, m_json);
}
HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* value) {
  ENTER("ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString", "");
  // Only a message posted as a string has one.
  if (!m_string) {
    // The caller's pointer is cleared so that freeing it after the failure does no harm. This path
    // gives E_INVALIDARG even when value is null.
    if (value != nullptr) *value = nullptr;
    return E_INVALIDARG;
  }
  return out_string(value, *m_string);
}

std::wstring json_string(std::wstring_view text) {
  std::wstring out = L"\"";
  for (const wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out += L'\\';
      out += c;
    } else if (c < 0x20) {
      wchar_t escaped[8];
      std::swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + L"\"";
}

// ---- Resource requests -------------------------------------------------------

const std::wstring* RequestHeaders::find(LPCWSTR name) const {
  for (const auto& [key, value] : m_headers) {
    if (name != nullptr && same_name(key, name)) return &value;
  }
  return nullptr;
}
HRESULT RequestHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  // A null name is replaced before utf8(), because a wstring_view cannot be built from a null
  // pointer.
  ENTER("ICoreWebView2HttpRequestHeaders::GetHeader", utf8(name != nullptr ? name : L""));
  const std::wstring* found = find(name);
  if (found == nullptr) {
    if (value != nullptr) *value = nullptr;
    // ERROR_NOT_FOUND is 1168, so a missing header shows as 0x80070490. The out string is cleared
    // first.
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  return out_string(value, *found);
}
HRESULT RequestHeaders::Contains(LPCWSTR name, BOOL* value) {
  ENTER("ICoreWebView2HttpRequestHeaders::Contains", utf8(name != nullptr ? name : L""));
  return out_bool(value, find(name) != nullptr);
}
HRESULT RequestHeaders::SetHeader(LPCWSTR name, LPCWSTR value) {
  ENTER("ICoreWebView2HttpRequestHeaders::SetHeader", utf8(name != nullptr ? name : L""));
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  m_headers.emplace_back(name, value);
  return S_OK;
}
HRESULT RequestHeaders::RemoveHeader(LPCWSTR name) {
  ENTER("ICoreWebView2HttpRequestHeaders::RemoveHeader", utf8(name != nullptr ? name : L""));
  // Removes every header of that name, whatever its case. Removing one that is not there, or
  // passing null, changes nothing and still gives S_OK.
  std::erase_if(m_headers, [&](const auto& header) { return name != nullptr && same_name(header.first, name); });
  return S_OK;
}

ResponseHeaders::ResponseHeaders(Engine& engine, std::wstring text) : StubICoreWebView2HttpResponseHeaders(engine) {
  // "Name: value" lines separated by CR LF (or LF).
  std::size_t start = 0;
  // With "A: 1\r\nB:2" the first line feed is at 5, the CR is dropped and A gets "1". The next
  // start is 6, no line feed follows, so end becomes the size, 9, and B gets "2". Then start is 10
  // and the loop ends.
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    const std::size_t colon = line.find(L':');
    // Lines without a colon are skipped, which covers the empty line left by a doubled line break.
    // Only the first colon splits, so "T: 10:30" keeps the value "10:30".
    if (colon != std::wstring::npos) {
      std::size_t value = colon + 1;
      while (value < line.size() && line[value] == L' ') ++value;
      // When nothing follows the colon, value equals the line's size, and substr gives an empty
      // value instead of throwing.
      m_headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
    start = end + 1;
  }
}
HRESULT ResponseHeaders::AppendHeader(LPCWSTR name, LPCWSTR value) {
  ENTER("ICoreWebView2HttpResponseHeaders::AppendHeader", utf8(name != nullptr ? name : L""));
  if (name == nullptr || value == nullptr) return E_INVALIDARG;
  // Adds without looking for the name, so one that appears twice, as Set-Cookie may, keeps both
  // entries.
  m_headers.emplace_back(name, value);
  return S_OK;
}
HRESULT ResponseHeaders::Contains(LPCWSTR name, BOOL* value) {
  ENTER("ICoreWebView2HttpResponseHeaders::Contains", utf8(name != nullptr ? name : L""));
  bool found = false;
  for (const auto& header : m_headers) found = found || (name != nullptr && same_name(header.first, name));
  return out_bool(value, found);
}
HRESULT ResponseHeaders::GetHeader(LPCWSTR name, LPWSTR* value) {
  ENTER("ICoreWebView2HttpResponseHeaders::GetHeader", utf8(name != nullptr ? name : L""));
  for (const auto& header : m_headers) {
    // Among repeated headers the first one added wins; later ones can be seen only in the full
    // list.
    if (name != nullptr && same_name(header.first, name)) return out_string(value, header.second);
  }
  if (value != nullptr) *value = nullptr;
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// The header object is made once and kept, so each get_Headers returns the same one and a change
// made through it is seen by the next caller.
WebResourceRequest::WebResourceRequest(Engine& engine, std::wstring uri, std::wstring method,
                                       std::vector<std::pair<std::wstring, std::wstring>> headers)
    : StubICoreWebView2WebResourceRequest(engine), m_uri(std::move(uri)), m_method(std::move(method)),
      m_headers(make<RequestHeaders>(engine, "RequestHeaders", std::move(headers))) {}
HRESULT WebResourceRequest::get_Uri(LPWSTR* uri) {
  ENTER("ICoreWebView2WebResourceRequest::get_Uri", "");
  return out_string(uri, m_uri);
}
HRESULT WebResourceRequest::put_Uri(LPCWSTR uri) {
  ENTER("ICoreWebView2WebResourceRequest::put_Uri", utf8(uri != nullptr ? uri : L""));
  // Null is stored as empty text, since a wstring cannot be assigned from a null pointer.
  m_uri = uri != nullptr ? uri : L"";
  return S_OK;
}
HRESULT WebResourceRequest::get_Method(LPWSTR* method) {
  ENTER("ICoreWebView2WebResourceRequest::get_Method", "");
  return out_string(method, m_method);
}
HRESULT WebResourceRequest::put_Method(LPCWSTR method) {
  ENTER("ICoreWebView2WebResourceRequest::put_Method", utf8(method != nullptr ? method : L""));
  m_method = method != nullptr ? method : L"";
  return S_OK;
}
// Reports a request without a body: null with S_OK, whatever was given to put_Content.
HRESULT WebResourceRequest::get_Content(IStream** content) {
  ENTER("ICoreWebView2WebResourceRequest::get_Content", "");
  if (content == nullptr) return E_POINTER;
  *content = nullptr;
  return S_OK;
}
HRESULT WebResourceRequest::put_Content(IStream*) {
  ENTER("ICoreWebView2WebResourceRequest::put_Content", "");
  return S_OK;
}
HRESULT WebResourceRequest::get_Headers(ICoreWebView2HttpRequestHeaders** headers) {
  ENTER("ICoreWebView2WebResourceRequest::get_Headers", "");
  return out_object(headers, m_headers);
}

// The header text is split up by ResponseHeaders when the response is made. Content may be null,
// which means a response without a body.
WebResourceResponse::WebResourceResponse(Engine& engine, IStream* content, int status, std::wstring reason,
                                         std::wstring headers)
    : StubICoreWebView2WebResourceResponse(engine), m_content(content), m_status(status),
      m_reason(std::move(reason)),
      m_headers(make<ResponseHeaders>(engine, "ResponseHeaders", std::move(headers))) {}
HRESULT WebResourceResponse::get_Content(IStream** content) {
  ENTER("ICoreWebView2WebResourceResponse::get_Content", "");
  return out_object(content, m_content);
}
HRESULT WebResourceResponse::put_Content(IStream* content) {
  ENTER("ICoreWebView2WebResourceResponse::put_Content", "");
  // Replaces the whole stream; the status, reason and headers are not adjusted to the new content.
  m_content = Ref<IStream>(content);
  return S_OK;
}
HRESULT WebResourceResponse::get_Headers(ICoreWebView2HttpResponseHeaders** headers) {
  ENTER("ICoreWebView2WebResourceResponse::get_Headers", "");
  return out_object(headers, m_headers);
}
HRESULT WebResourceResponse::get_StatusCode(int* status) {
  ENTER("ICoreWebView2WebResourceResponse::get_StatusCode", "");
  return out_value(status, m_status);
}
HRESULT WebResourceResponse::put_StatusCode(int status) {
  ENTER("ICoreWebView2WebResourceResponse::put_StatusCode", std::to_string(status));
  m_status = status;
  return S_OK;
}
HRESULT WebResourceResponse::get_ReasonPhrase(LPWSTR* reason) {
  ENTER("ICoreWebView2WebResourceResponse::get_ReasonPhrase", "");
  return out_string(reason, m_reason);
}
HRESULT WebResourceResponse::put_ReasonPhrase(LPCWSTR reason) {
  ENTER("ICoreWebView2WebResourceResponse::put_ReasonPhrase", utf8(reason != nullptr ? reason : L""));
  m_reason = reason != nullptr ? reason : L"";
  return S_OK;
}
std::wstring WebResourceResponse::header(std::wstring_view name) const {
  for (const auto& [key, value] : m_headers->all()) {
    if (same_name(key, name)) return value;
  }
  return {};
}
// Reads blocks of 4096 bytes until one comes back empty: 10000 bytes arrive as 4096, 4096 and
// 1808. A failed read ends the loop and returns what was read so far.
std::string WebResourceResponse::body() const {
  std::string bytes;
  if (!m_content) return bytes;
  // From the start, as the engine reads a response it is given.
  LARGE_INTEGER zero{};
  // Whoever filled the stream may have left its position at the end, where a read gives nothing.
  // Rewinding also lets body() be called more than once with the same result.
  m_content->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(m_content->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
  return bytes;
}

HRESULT WebResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  ENTER("ICoreWebView2WebResourceRequestedEventArgs::get_Request", "");
  return out_object(request, m_request);
}
HRESULT WebResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
  ENTER("ICoreWebView2WebResourceRequestedEventArgs::get_Response", "");
  return out_object(response, m_response);
}
// The last response set is the one used, and null takes it back, after which response() returns
// null.
HRESULT WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  ENTER("ICoreWebView2WebResourceRequestedEventArgs::put_Response", "");
  m_response = Ref<ICoreWebView2WebResourceResponse>(response);
  return S_OK;
}
HRESULT WebResourceRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ENTER("ICoreWebView2WebResourceRequestedEventArgs::GetDeferral", "");
  return take_deferral(engine(), "WebResourceRequested", deferral);
}
HRESULT WebResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  ENTER("ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext", "");
  return out_value(context, m_context);
}
HRESULT WebResourceRequestedArgs::get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) {
  ENTER("ICoreWebView2WebResourceRequestedEventArgs2::get_RequestedSourceKind", "");
  // The same answer for every request, whatever context get_ResourceContext reports.
  return out_value(kind, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
}
WebResourceResponse* WebResourceRequestedArgs::response() const {
  // Only responses of the stand-in's environments are ever given to it.
  return m_response ? static_cast<WebResourceResponse*>(m_response.get()) : nullptr;
}

// ---- Downloads -----------------------------------------------------------------

HRESULT DownloadOperation::get_Uri(LPWSTR* uri) {
  ENTER("ICoreWebView2DownloadOperation::get_Uri", "");
  return out_string(uri, m_uri);
}
HRESULT DownloadOperation::get_ContentDisposition(LPWSTR* value) {
  ENTER("ICoreWebView2DownloadOperation::get_ContentDisposition", "");
  return out_string(value, m_disposition);
}
HRESULT DownloadOperation::get_MimeType(LPWSTR* value) {
  ENTER("ICoreWebView2DownloadOperation::get_MimeType", "");
  return out_string(value, m_mime);
}
// -1 stands for a total that is not known. This method and get_BytesReceived are not recorded and
// cannot be made to fail.
HRESULT DownloadOperation::get_TotalBytesToReceive(INT64* value) { return out_value<INT64>(value, -1); }
HRESULT DownloadOperation::get_BytesReceived(INT64* value) { return out_value<INT64>(value, 0); }
HRESULT DownloadOperation::get_ResultFilePath(LPWSTR* value) {
  ENTER("ICoreWebView2DownloadOperation::get_ResultFilePath", "");
  return out_string(value, m_result_path);
}
HRESULT DownloadOperation::get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) {
  // Derived from the cancel flag alone, so a download is in progress until it is cancelled and
  // never reaches the completed state.
  return out_value(state, m_cancelled ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED : COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS);
}
HRESULT DownloadOperation::Cancel() {
  ENTER("ICoreWebView2DownloadOperation::Cancel", "");
  // Belongs to the operation and is separate from put_Cancel on the event arguments; setting
  // either leaves the other unchanged.
  m_cancelled = true;
  return S_OK;
}

HRESULT DownloadStartingArgs::get_DownloadOperation(ICoreWebView2DownloadOperation** operation) {
  ENTER("ICoreWebView2DownloadStartingEventArgs::get_DownloadOperation", "");
  return out_object(operation, m_operation);
}
HRESULT DownloadStartingArgs::get_Cancel(BOOL* cancel) {
  ENTER("ICoreWebView2DownloadStartingEventArgs::get_Cancel", "");
  return out_bool(cancel, m_cancel);
}
HRESULT DownloadStartingArgs::put_Cancel(BOOL cancel) {
  ENTER("ICoreWebView2DownloadStartingEventArgs::put_Cancel", flag(cancel));
  m_cancel = cancel != FALSE;
  return S_OK;
}
HRESULT DownloadStartingArgs::get_ResultFilePath(LPWSTR* path) {
  ENTER("ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath", "");
  return out_string(path, m_result_path);
}
HRESULT DownloadStartingArgs::put_ResultFilePath(LPCWSTR path) {
  ENTER("ICoreWebView2DownloadStartingEventArgs::put_ResultFilePath", utf8(path != nullptr ? path : L""));
  // Unlike the setters that take null as empty text, this one refuses it and keeps the earlier
  // path.
  if (path == nullptr) return E_INVALIDARG;
  // Changes the path of the event arguments only; the operation's own get_ResultFilePath keeps
  // returning the value it holds.
  m_result_path = path;
  return S_OK;
}
HRESULT DownloadStartingArgs::get_Handled(BOOL* handled) {
  ENTER("ICoreWebView2DownloadStartingEventArgs::get_Handled", "");
  return out_bool(handled, m_handled);
}
HRESULT DownloadStartingArgs::put_Handled(BOOL handled) {
  ENTER("ICoreWebView2DownloadStartingEventArgs::put_Handled", flag(handled));
  m_handled = handled != FALSE;
  return S_OK;
}
HRESULT DownloadStartingArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ENTER("ICoreWebView2DownloadStartingEventArgs::GetDeferral", "");
  return take_deferral(engine(), "DownloadStarting", deferral);
}

// ---- Process failures, context menus, frames -------------------------------------

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  ENTER("ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind", "");
  return out_value(kind, m_kind);
}
HRESULT ProcessFailedArgs::get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) {
  ENTER("ICoreWebView2ProcessFailedEventArgs2::get_Reason", "");
  return out_value(reason, m_reason);
}
HRESULT ProcessFailedArgs::get_ExitCode(int* code) {
  ENTER("ICoreWebView2ProcessFailedEventArgs2::get_ExitCode", "");
  // Always 1, whichever kind of failure or reason the object was made with.
  return out_value(code, 1);
}
HRESULT ProcessFailedArgs::get_ProcessDescription(LPWSTR* description) {
  ENTER("ICoreWebView2ProcessFailedEventArgs2::get_ProcessDescription", "");
  return out_string(description, L"");
}

HRESULT ContextMenuTarget::get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* kind) {
  ENTER("ICoreWebView2ContextMenuTarget::get_Kind", "");
  // Worked out from the same flag get_HasSelection returns, so the two agree. An editable field
  // without a selection is still reported as the page kind.
  return out_value(kind, m_selection ? COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT
                                     : COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE);
}
HRESULT ContextMenuTarget::get_IsEditable(BOOL* value) {
  ENTER("ICoreWebView2ContextMenuTarget::get_IsEditable", "");
  return out_bool(value, m_editable);
}
HRESULT ContextMenuTarget::get_IsRequestedForMainFrame(BOOL* value) {
  ENTER("ICoreWebView2ContextMenuTarget::get_IsRequestedForMainFrame", "");
  // Fixed, so a menu opened inside a child frame cannot be told apart here.
  return out_bool(value, true);
}
HRESULT ContextMenuTarget::get_PageUri(LPWSTR* value) {
  ENTER("ICoreWebView2ContextMenuTarget::get_PageUri", "");
  return out_string(value, m_page);
}
HRESULT ContextMenuTarget::get_HasSelection(BOOL* value) {
  ENTER("ICoreWebView2ContextMenuTarget::get_HasSelection", "");
  return out_bool(value, m_selection);
}

HRESULT ContextMenuArgs::get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** target) {
  ENTER("ICoreWebView2ContextMenuRequestedEventArgs::get_ContextMenuTarget", "");
  return out_object(target, m_target);
}
// A fixed point, given without a line in the record.
HRESULT ContextMenuArgs::get_Location(POINT* value) { return out_value(value, POINT{10, 10}); }
HRESULT ContextMenuArgs::put_Handled(BOOL handled) {
  ENTER("ICoreWebView2ContextMenuRequestedEventArgs::put_Handled", flag(handled));
  m_handled = handled != FALSE;
  return S_OK;
}
HRESULT ContextMenuArgs::get_Handled(BOOL* handled) {
  ENTER("ICoreWebView2ContextMenuRequestedEventArgs::get_Handled", "");
  return out_bool(handled, m_handled);
}
HRESULT ContextMenuArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ENTER("ICoreWebView2ContextMenuRequestedEventArgs::GetDeferral", "");
  return take_deferral(engine(), "ContextMenuRequested", deferral);
}

// ---- Authentication challenges ------------------------------------------------
//
// "interface ICoreWebView2BasicAuthenticationResponse": the handler fills in
// a user name and a password to answer the challenge with.

HRESULT BasicAuthenticationResponse::get_UserName(LPWSTR* value) {
  ENTER("ICoreWebView2BasicAuthenticationResponse::get_UserName", "");
  return out_string(value, m_user);
}
HRESULT BasicAuthenticationResponse::put_UserName(LPCWSTR value) {
  // The value is left out of the record, here and in put_Password, so credentials do not end up in
  // the log file. The record shows only that the call was made.
  ENTER("ICoreWebView2BasicAuthenticationResponse::put_UserName", "");
  m_user = value != nullptr ? value : L"";
  return S_OK;
}
HRESULT BasicAuthenticationResponse::get_Password(LPWSTR* value) {
  ENTER("ICoreWebView2BasicAuthenticationResponse::get_Password", "");
  return out_string(value, m_password);
}
HRESULT BasicAuthenticationResponse::put_Password(LPCWSTR value) {
  ENTER("ICoreWebView2BasicAuthenticationResponse::put_Password", "");
  m_password = value != nullptr ? value : L"";
  return S_OK;
}

// "interface ICoreWebView2BasicAuthenticationRequestedEventArgs": the
// address the challenge came from (for a proxy, the proxy's own, per the
// CoreWebView2BasicAuthenticationRequestedEventArgs page), the challenge
// text, a response object the host may fill, Cancel (false until set), and
// a deferral that holds the decision back.
BasicAuthenticationArgs::BasicAuthenticationArgs(Engine& engine, std::wstring uri, std::wstring challenge)
    : StubICoreWebView2BasicAuthenticationRequestedEventArgs(engine), m_uri(std::move(uri)),
      m_challenge(std::move(challenge)),
      m_response(make<BasicAuthenticationResponse>(engine, "BasicAuthenticationResponse")) {}
HRESULT BasicAuthenticationArgs::get_Uri(LPWSTR* value) {
  ENTER("ICoreWebView2BasicAuthenticationRequestedEventArgs::get_Uri", "");
  return out_string(value, m_uri);
}
HRESULT BasicAuthenticationArgs::get_Challenge(LPWSTR* value) {
  ENTER("ICoreWebView2BasicAuthenticationRequestedEventArgs::get_Challenge", "");
  return out_string(value, m_challenge);
}
// The response object is made with the arguments, so this never gives null on success, and
// settle() can read what the handler filled in without checking for it.
HRESULT BasicAuthenticationArgs::get_Response(ICoreWebView2BasicAuthenticationResponse** response) {
  ENTER("ICoreWebView2BasicAuthenticationRequestedEventArgs::get_Response", "");
  return out_object(response, m_response);
}
HRESULT BasicAuthenticationArgs::get_Cancel(BOOL* cancel) {
  ENTER("ICoreWebView2BasicAuthenticationRequestedEventArgs::get_Cancel", "");
  return out_bool(cancel, m_cancel);
}
HRESULT BasicAuthenticationArgs::put_Cancel(BOOL cancel) {
  ENTER("ICoreWebView2BasicAuthenticationRequestedEventArgs::put_Cancel", flag(cancel));
  m_cancel = cancel != FALSE;
  return S_OK;
}
HRESULT BasicAuthenticationArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ENTER("ICoreWebView2BasicAuthenticationRequestedEventArgs::GetDeferral", "");
  return take_deferral(engine(), "BasicAuthenticationRequested", deferral);
}

// "interface ICoreWebView2_10", add_BasicAuthenticationRequested: Cancel set
// wins and the response is ignored; otherwise credentials given (a user
// name or a password) answer the challenge; with neither, the engine shows
// its own authentication dialog to the person.
void BasicAuthenticationArgs::settle() {
  // Reads the flags once, so it has to run after the handler and its deferrals are done; a later
  // put_Cancel or put_UserName leaves m_outcome as it is.
  if (m_cancel)
    m_outcome = AuthOutcome::Cancelled;
  else if (m_response->given())
    m_outcome = AuthOutcome::Credentials;
  else
    m_outcome = AuthOutcome::Dialog;
}

// ---- Screen capture -----------------------------------------------------------

// "CoreWebView2ScreenCaptureStartingEventArgs": Cancel (false until set)
// refuses the capture, so no picker shows and the page's getDisplayMedia()
// fails as a denied permission; Handled set in a frame's handler keeps the
// web view's handlers from being asked; OriginalSourceFrameInfo is the
// frame the request came from; a deferral holds the outcome back.
HRESULT ScreenCaptureArgs::get_Cancel(BOOL* value) {
  ENTER("ICoreWebView2ScreenCaptureStartingEventArgs::get_Cancel", "");
  return out_bool(value, m_cancel);
}
HRESULT ScreenCaptureArgs::put_Cancel(BOOL value) {
  ENTER("ICoreWebView2ScreenCaptureStartingEventArgs::put_Cancel", flag(value));
  m_cancel = value != FALSE;
  return S_OK;
}
HRESULT ScreenCaptureArgs::get_Handled(BOOL* value) {
  ENTER("ICoreWebView2ScreenCaptureStartingEventArgs::get_Handled", "");
  return out_bool(value, m_handled);
}
HRESULT ScreenCaptureArgs::put_Handled(BOOL value) {
  ENTER("ICoreWebView2ScreenCaptureStartingEventArgs::put_Handled", flag(value));
  m_handled = value != FALSE;
  return S_OK;
}
HRESULT ScreenCaptureArgs::get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) {
  ENTER("ICoreWebView2ScreenCaptureStartingEventArgs::get_OriginalSourceFrameInfo", "");
  // The frame may be missing, in which case the handler gets null with S_OK.
  return out_object(value, m_source);
}
HRESULT ScreenCaptureArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ENTER("ICoreWebView2ScreenCaptureStartingEventArgs::GetDeferral", "");
  return take_deferral(engine(), "ScreenCaptureStarting", deferral);
}
// The same page: a cancelled request shows no picker whatever Handled
// says; otherwise the engine's own screen picker opens for the person.
void ScreenCaptureArgs::settle() { m_outcome = m_cancel ? CaptureOutcome::Refused : CaptureOutcome::Picker; }

// ---- Notifications ------------------------------------------------------------

HRESULT NotificationObject::get_Title(LPWSTR* value) {
  ENTER("ICoreWebView2Notification::get_Title", "");
  return out_string(value, m_title);
}
HRESULT NotificationObject::get_Body(LPWSTR* value) {
  ENTER("ICoreWebView2Notification::get_Body", "");
  return out_string(value, m_body);
}

// "interface ICoreWebView2NotificationReceivedEventArgs": SenderOrigin is
// the origin of the content that sends the notification; Handled set
// (after the handler, or after its deferral) means the engine shows no
// notification of its own and the host takes it over; left unset, the
// engine shows it in its default way.
HRESULT NotificationArgs::get_SenderOrigin(LPWSTR* value) {
  ENTER("ICoreWebView2NotificationReceivedEventArgs::get_SenderOrigin", "");
  return out_string(value, m_origin);
}
HRESULT NotificationArgs::get_Notification(ICoreWebView2Notification** value) {
  ENTER("ICoreWebView2NotificationReceivedEventArgs::get_Notification", "");
  // Gives the same notification object on each call, with a reference of its own, so a host that
  // takes the notification over can keep it after the event.
  return out_object(value, m_notification);
}
HRESULT NotificationArgs::put_Handled(BOOL value) {
  ENTER("ICoreWebView2NotificationReceivedEventArgs::put_Handled", flag(value));
  // Can be set and unset freely until the event is settled; the last value counts.
  m_handled = value != FALSE;
  return S_OK;
}
HRESULT NotificationArgs::get_Handled(BOOL* value) {
  ENTER("ICoreWebView2NotificationReceivedEventArgs::get_Handled", "");
  return out_bool(value, m_handled);
}
HRESULT NotificationArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ENTER("ICoreWebView2NotificationReceivedEventArgs::GetDeferral", "");
  return take_deferral(engine(), "NotificationReceived", deferral);
}

// ---- Script dialogs -------------------------------------------------------------

// "interface ICoreWebView2ScriptDialogOpeningEventArgs": Uri is the address
// of the document that asked for the dialog (the stand-in gives the asking
// frame's own); Accept answers OK (confirm and the leave-page question
// true, prompt its ResultText), and not calling it is Cancel (prompt gives
// null); the page's script waits until the handler returns or, with a
// deferral, until the deferral completes.
HRESULT ScriptDialogArgs::get_Uri(LPWSTR* value) {
  ENTER("ICoreWebView2ScriptDialogOpeningEventArgs::get_Uri", "");
  return out_string(value, m_uri);
}
HRESULT ScriptDialogArgs::get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* value) {
  ENTER("ICoreWebView2ScriptDialogOpeningEventArgs::get_Kind", "");
  // The kind does not limit the other methods: the default and result texts can be read and set
  // for an alert as well as for a prompt.
  return out_value(value, m_kind);
}
HRESULT ScriptDialogArgs::get_Message(LPWSTR* value) {
  ENTER("ICoreWebView2ScriptDialogOpeningEventArgs::get_Message", "");
  return out_string(value, m_message);
}
HRESULT ScriptDialogArgs::Accept() {
  ENTER("ICoreWebView2ScriptDialogOpeningEventArgs::Accept", "");
  // There is no way to take this back. Accept and put_ResultText are independent, so they may come
  // in either order, and setting a text alone does not accept the dialog.
  m_accepted = true;
  return S_OK;
}
HRESULT ScriptDialogArgs::get_DefaultText(LPWSTR* value) {
  ENTER("ICoreWebView2ScriptDialogOpeningEventArgs::get_DefaultText", "");
  return out_string(value, m_default_text);
}
HRESULT ScriptDialogArgs::get_ResultText(LPWSTR* value) {
  ENTER("ICoreWebView2ScriptDialogOpeningEventArgs::get_ResultText", "");
  return out_string(value, m_result);
}
HRESULT ScriptDialogArgs::put_ResultText(LPCWSTR value) {
  ENTER("ICoreWebView2ScriptDialogOpeningEventArgs::put_ResultText", utf8(value != nullptr ? value : L""));
  // Null is stored as empty text, so an accepted prompt then answers with an empty string and not
  // with null.
  m_result = value != nullptr ? value : L"";
  return S_OK;
}
HRESULT ScriptDialogArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  ENTER("ICoreWebView2ScriptDialogOpeningEventArgs::GetDeferral", "");
  return take_deferral(engine(), "ScriptDialogOpening", deferral);
}

HRESULT FrameCreatedArgs::get_Frame(ICoreWebView2Frame** frame) {
  ENTER("ICoreWebView2FrameCreatedEventArgs::get_Frame", "");
  // The caller gets its own reference, so the backend may hold on to the frame after these
  // arguments are gone.
  return out_object(frame, m_frame);
}

}  // namespace velmoria::test::standin
