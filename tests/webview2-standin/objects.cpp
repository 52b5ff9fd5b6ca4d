// The stand-in's environment, controller, web view, settings and frames,
// and the engine's own work on a load.
#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "standin.h"

namespace velmoria::test::standin {
namespace {

// Hands the caller a string of its own. When the allocation gives null, the caller gets
// E_OUTOFMEMORY and a null pointer.
HRESULT out_string(LPWSTR* out, std::wstring_view text) {
  if (out == nullptr) return E_POINTER;
  *out = task_string(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// T is deduced from both arguments, so their types must agree exactly. Where they differ the
// caller names T, as get_BrowserProcessId does with UINT32 for the DWORD that GetCurrentProcessId
// returns.
template <class T>
HRESULT out_value(T* out, T value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// For members kept as C++ bool; members already kept as BOOL go through out_value directly.
HRESULT out_bool(BOOL* out, bool value) { return out_value<BOOL>(out, value ? TRUE : FALSE); }

std::string flag(BOOL value) { return value ? "TRUE" : "FALSE"; }

std::string rect_text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The text before the first colon, in lower case, so "HTTPS:x" gives "https". Text without a colon
// gives an empty string, which Navigate takes as "not absolute".
std::wstring scheme_of(const std::wstring& uri) {
  const auto colon = uri.find(L':');
  return colon == std::wstring::npos ? std::wstring{} : lower(uri.substr(0, colon));
}

// The engine's wildcard match of a resource filter: "*" is any run.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
  // Greedy match with one point of return: star is the place of the last "*" in the pattern, mark
  // the place in the text where its run ends. With "a*c" and "abcc", the run first grows over "b",
  // "c" matches the third character, one character is left over, so the run grows to "bc" and the
  // last "c" matches.
  std::size_t p = 0, t = 0, star = std::wstring_view::npos, mark = 0;
  while (t < text.size()) {
    // Letters are compared without regard to case, and "?" takes exactly one character.
    if (p < pattern.size() && (pattern[p] == L'?' || std::towlower(pattern[p]) == std::towlower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = t;
    } else if (star != std::wstring_view::npos) {
      // On a mismatch the last "*" swallows one more character and the rest of the pattern is
      // tried again from just after it. Earlier stars need no second try, since a longer run there
      // could gain nothing.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // Trailing stars may stand for nothing, but other pattern characters left over mean no match:
  // "a?" does not match "a".
  return p == pattern.size();
}

// The interface that declares each setting.
const char* settings_interface(const std::string& name) {
  // Settings::get and put build the recorded method name from this, for example
  // "ICoreWebView2Settings5::put_IsPinchZoomEnabled". A setting that is not listed is recorded
  // under the first interface, so a new one from a later interface needs a line here.
  if (name == "UserAgent") return "ICoreWebView2Settings2";
  if (name == "AreBrowserAcceleratorKeysEnabled") return "ICoreWebView2Settings3";
  if (name == "IsPasswordAutosaveEnabled" || name == "IsGeneralAutofillEnabled") return "ICoreWebView2Settings4";
  if (name == "IsPinchZoomEnabled") return "ICoreWebView2Settings5";
  if (name == "IsSwipeNavigationEnabled") return "ICoreWebView2Settings6";
  if (name == "IsReputationCheckingRequired") return "ICoreWebView2Settings8";
  if (name == "IsNonClientRegionSupportEnabled") return "ICoreWebView2Settings9";
  return "ICoreWebView2Settings";
}

}  // namespace

// Reports the call to the engine and leaves the enclosing method with the engine's HRESULT if that
// is a failure, so it fits only methods that return HRESULT. It stands before the argument checks,
// which means rejected calls are reported too, and the text passed to it has to cope with null
// arguments.
#define ENTER(method, arguments)                                   \
  if (const HRESULT entered = engine().enter(method, arguments); FAILED(entered)) return entered

// ---- Environment ---------------------------------------------------------------

Environment::Environment(Engine& engine, EnvironmentCreation creation)
    : StubICoreWebView2Environment14(engine), m_creation(std::move(creation)) {
  // The engine is given the bare pointer, and the destructor takes it back. The engine cannot be
  // holding a counted reference through this, or the destructor would not get to run.
  engine.add(this);
}

Environment::~Environment() { engine().remove(this); }

// Bad arguments are refused in the return value. Once S_OK is returned, the outcome comes through
// the handler: a failure with a null controller, or S_OK with the new one.
HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<void*>(parent));
  ENTER("ICoreWebView2Environment::CreateCoreWebView2Controller", text);
  if (handler == nullptr) return E_POINTER;
  if (parent == nullptr || !IsWindow(parent)) return E_INVALIDARG;
  // The references keep the environment and the handler alive until the posted task runs. The
  // parent is a plain window handle that nothing keeps alive, which is why the task checks it
  // again.
  Ref<Environment> self(this);
  Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler);
  engine().post([self, done, parent] {
    Engine& engine = self->engine();
    // A made-up failure of the creation itself comes in the completion.
    if (const HRESULT failure = engine.enter("controller creation", ""); FAILED(failure)) {
      done->Invoke(failure, nullptr);
      return;
    }
    // The window was valid when the call was made, but the host may have destroyed it before this
    // task ran.
    if (!IsWindow(parent)) {
      engine.note("controller creation failed: the parent window is gone");
      done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
      return;
    }
    // The window the web view goes into, as the engine finds it.
    RECT client{};
    // A client rectangle starts at 0,0, so its right and bottom are the width and height. The
    // place on the screen has to come from ClientToScreen.
    GetClientRect(parent, &client);
    POINT origin{0, 0};
    ClientToScreen(parent, &origin);
    wchar_t title[256] = L"";
    GetWindowTextW(parent, title, 256);
    const LONG style = GetWindowLongW(parent, GWL_STYLE);
    // WS_CAPTION is made of two style bits, WS_BORDER and WS_DLGFRAME, so the whole mask is
    // compared. A window with just a border has one of them and is noted as having no title bar.
    engine.note("web view for the window '" + utf8(title) + "': inner " + std::to_string(client.right) + "x" +
                std::to_string(client.bottom) + " at " + std::to_string(origin.x) + "," + std::to_string(origin.y) +
                ((style & WS_CAPTION) == WS_CAPTION ? ", title bar" : ", no title bar") +
                (IsWindowVisible(parent) ? ", visible" : ", hidden"));
    auto controller = make<Controller>(engine, "Controller", *self, parent);
    // The local reference ends with this task, so a handler that wants to keep the controller must
    // take its own reference during Invoke.
    done->Invoke(S_OK, controller.get());
  });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  // A null reason or null headers become empty strings below; the content stream is passed on as
  // given, null included.
  ENTER("ICoreWebView2Environment::CreateWebResourceResponse", std::to_string(status));
  if (response == nullptr) return E_POINTER;
  *response = make<WebResourceResponse>(engine(), "WebResourceResponse", content, status,
                                        reason != nullptr ? reason : L"", headers != nullptr ? headers : L"")
                  .copy();
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
  ENTER("ICoreWebView2Environment::get_BrowserVersionString", "");
  return out_string(version, engine().browser_version());
}

// ---- Controller ---------------------------------------------------------------

Controller::Controller(Engine& engine, Environment& environment, HWND parent)
    : StubICoreWebView2Controller4(engine), m_environment(&environment), m_parent(parent) {
  // The web view is made together with its controller, so Close and get_CoreWebView2 can use
  // m_webview without a null check.
  m_webview = make<WebView>(engine, "WebView", environment, *this);
  engine.add(this);
}

Controller::~Controller() { engine().remove(this); }

HRESULT Controller::get_IsVisible(BOOL* visible) {
  ENTER("ICoreWebView2Controller::get_IsVisible", "");
  return out_bool(visible, m_visible);
}
HRESULT Controller::put_IsVisible(BOOL visible) {
  ENTER("ICoreWebView2Controller::put_IsVisible", flag(visible));
  // m_visible holds a plain yes or no, so a nonzero value such as 2 reads back as TRUE.
  m_visible = visible != FALSE;
  return S_OK;
}
HRESULT Controller::get_Bounds(RECT* bounds) {
  ENTER("ICoreWebView2Controller::get_Bounds", "");
  return out_value(bounds, m_bounds);
}
HRESULT Controller::put_Bounds(RECT bounds) {
  ENTER("ICoreWebView2Controller::put_Bounds", rect_text(bounds));
  // The rectangle is just stored for get_Bounds; no window is moved or resized here.
  m_bounds = bounds;
  return S_OK;
}
HRESULT Controller::get_ZoomFactor(double* zoom) {
  ENTER("ICoreWebView2Controller::get_ZoomFactor", "");
  return out_value(zoom, m_zoom);
}
HRESULT Controller::put_ZoomFactor(double zoom) {
  ENTER("ICoreWebView2Controller::put_ZoomFactor", std::to_string(zoom));
  m_zoom = zoom;
  return S_OK;
}
// Both values change under one record line, so a caller that uses this method can be told from one
// that sets bounds and zoom separately.
HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
  ENTER("ICoreWebView2Controller::SetBoundsAndZoomFactor", rect_text(bounds) + " " + std::to_string(zoom));
  m_bounds = bounds;
  m_zoom = zoom;
  return S_OK;
}
HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  ENTER("ICoreWebView2Controller::MoveFocus", std::to_string(static_cast<int>(reason)));
  // No real focus moves. The count tells how often the host asked, and the reason is found in the
  // record line.
  ++m_focus_moves;
  return S_OK;
}
HRESULT Controller::get_ParentWindow(HWND* parent) {
  ENTER("ICoreWebView2Controller::get_ParentWindow", "");
  return out_value(parent, m_parent);
}
HRESULT Controller::put_ParentWindow(HWND parent) {
  ENTER("ICoreWebView2Controller::put_ParentWindow", "");
  m_parent = parent;
  return S_OK;
}
HRESULT Controller::NotifyParentWindowPositionChanged() {
  ENTER("ICoreWebView2Controller::NotifyParentWindowPositionChanged", "");
  return S_OK;
}
HRESULT Controller::Close() {
  ENTER("ICoreWebView2Controller::Close", "");
  // A second Close is still recorded but changes nothing, so a host may close twice.
  if (m_closed) return S_OK;
  // The flag is set before anything is released and is not reset by any method here. Loads still
  // waiting in the engine's queue look at it through closed() and end without raising an event.
  m_closed = true;
  // The engine lets go of every handler of the controller and its web view.
  clear_handlers();
  // Handlers often hold references back to the host's objects, which may in turn hold the
  // controller. Dropping those of the web view and its frames as well breaks such cycles.
  m_webview->clear_handlers();
  for (const auto& frame : m_webview->frames()) frame->clear_handlers();
  return S_OK;
}
// After Close this still succeeds but gives a null web view, so a caller has to check the pointer
// as well as the HRESULT.
HRESULT Controller::get_CoreWebView2(ICoreWebView2** webview) {
  ENTER("ICoreWebView2Controller::get_CoreWebView2", "");
  if (webview == nullptr) return E_POINTER;
  *webview = m_closed ? nullptr : static_cast<ICoreWebView2*>(m_webview.copy());
  return S_OK;
}
HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
  ENTER("ICoreWebView2Controller2::get_DefaultBackgroundColor", "");
  // Until a colour has been set, the answer is opaque white.
  return out_value(color, m_background.value_or(COREWEBVIEW2_COLOR{255, 255, 255, 255}));
}
HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  ENTER("ICoreWebView2Controller2::put_DefaultBackgroundColor",
        std::to_string(color.R) + "," + std::to_string(color.G) + "," + std::to_string(color.B) + "," +
            std::to_string(color.A));
  // The engine takes no partial transparency.
  if (color.A != 0 && color.A != 255) return E_INVALIDARG;
  // Reached only for alpha 0 or 255. A colour with alpha 128, for example, has been refused above,
  // and the earlier colour stays.
  m_background = color;
  return S_OK;
}
HRESULT Controller::get_RasterizationScale(double* scale) {
  ENTER("ICoreWebView2Controller3::get_RasterizationScale", "");
  return out_value(scale, m_scale);
}
HRESULT Controller::put_RasterizationScale(double scale) {
  ENTER("ICoreWebView2Controller3::put_RasterizationScale", std::to_string(scale));
  m_scale = scale;
  return S_OK;
}
HRESULT Controller::get_ShouldDetectMonitorScaleChanges(BOOL* value) {
  ENTER("ICoreWebView2Controller3::get_ShouldDetectMonitorScaleChanges", "");
  return out_value(value, m_detect_scale);
}
HRESULT Controller::put_ShouldDetectMonitorScaleChanges(BOOL value) {
  ENTER("ICoreWebView2Controller3::put_ShouldDetectMonitorScaleChanges", flag(value));
  // Kept as a BOOL exactly as passed, unlike the values in Settings, which are reduced to TRUE or
  // FALSE.
  m_detect_scale = value;
  return S_OK;
}
HRESULT Controller::get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* mode) {
  ENTER("ICoreWebView2Controller3::get_BoundsMode", "");
  return out_value(mode, m_bounds_mode);
}
HRESULT Controller::put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) {
  ENTER("ICoreWebView2Controller3::put_BoundsMode", std::to_string(static_cast<int>(mode)));
  // Changing the mode does not convert bounds that are already stored.
  m_bounds_mode = mode;
  return S_OK;
}
HRESULT Controller::get_AllowExternalDrop(BOOL* value) {
  ENTER("ICoreWebView2Controller4::get_AllowExternalDrop", "");
  return out_value(value, m_external_drop);
}
HRESULT Controller::put_AllowExternalDrop(BOOL value) {
  ENTER("ICoreWebView2Controller4::put_AllowExternalDrop", flag(value));
  m_external_drop = value;
  return S_OK;
}

// ---- Settings -------------------------------------------------------------------

Settings::Settings(Engine& engine) : StubICoreWebView2Settings9(engine) {
  // The engine's defaults.
  for (const char* on : {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled",
                         "IsStatusBarEnabled", "AreDevToolsEnabled", "AreDefaultContextMenusEnabled",
                         "AreHostObjectsAllowed", "IsZoomControlEnabled", "IsBuiltInErrorPageEnabled",
                         "AreBrowserAcceleratorKeysEnabled", "IsGeneralAutofillEnabled", "IsPinchZoomEnabled",
                         "IsSwipeNavigationEnabled", "IsReputationCheckingRequired"}) {
    // These keys have to be spelled like the names in the VELMORIA_STANDIN_BOOL lines below. A
    // setting missing from the map reads as FALSE.
    m_values[on] = TRUE;
  }
  m_values["IsPasswordAutosaveEnabled"] = FALSE;
  m_values["IsNonClientRegionSupportEnabled"] = FALSE;
}

// Shared body of the generated getters. Indexing the map adds a FALSE entry for a name that is not
// there yet.
HRESULT Settings::get(const char* name, BOOL* value) {
  ENTER(std::string(settings_interface(name)) + "::get_" + name, "");
  return out_value(value, m_values[name]);
}
HRESULT Settings::put(const char* name, BOOL value) {
  ENTER(std::string(settings_interface(name)) + "::put_" + name, flag(value));
  // The value is reduced to TRUE or FALSE, so a setting put as 5 reads back as TRUE.
  m_values[name] = value ? TRUE : FALSE;
  return S_OK;
}
// For the engine's own decisions, such as whether a page may post messages. It makes no record
// line, so the records show just what the host called, and it uses find because indexing would
// change the map.
BOOL Settings::value(const std::string& name) const {
  const auto found = m_values.find(name);
  return found != m_values.end() ? found->second : FALSE;
}

// Turns one name into a getter and a setter: "#" makes the map key and "##" the method name, so
// IsScriptEnabled gives get_IsScriptEnabled, which calls get("IsScriptEnabled", value). A new
// setting also needs its default in the constructor and, if it belongs to a later interface, a
// line in settings_interface.
#define VELMORIA_STANDIN_BOOL(name)                                        \
  HRESULT Settings::get_##name(BOOL* value) { return get(#name, value); } \
  HRESULT Settings::put_##name(BOOL value) { return put(#name, value); }
VELMORIA_STANDIN_BOOL(IsScriptEnabled)
VELMORIA_STANDIN_BOOL(IsWebMessageEnabled)
VELMORIA_STANDIN_BOOL(AreDefaultScriptDialogsEnabled)
VELMORIA_STANDIN_BOOL(IsStatusBarEnabled)
VELMORIA_STANDIN_BOOL(AreDevToolsEnabled)
VELMORIA_STANDIN_BOOL(AreDefaultContextMenusEnabled)
VELMORIA_STANDIN_BOOL(AreHostObjectsAllowed)
VELMORIA_STANDIN_BOOL(IsZoomControlEnabled)
VELMORIA_STANDIN_BOOL(IsBuiltInErrorPageEnabled)
VELMORIA_STANDIN_BOOL(AreBrowserAcceleratorKeysEnabled)
VELMORIA_STANDIN_BOOL(IsPasswordAutosaveEnabled)
VELMORIA_STANDIN_BOOL(IsGeneralAutofillEnabled)
VELMORIA_STANDIN_BOOL(IsPinchZoomEnabled)
VELMORIA_STANDIN_BOOL(IsSwipeNavigationEnabled)
VELMORIA_STANDIN_BOOL(IsReputationCheckingRequired)
VELMORIA_STANDIN_BOOL(IsNonClientRegionSupportEnabled)
#undef VELMORIA_STANDIN_BOOL

HRESULT Settings::get_UserAgent(LPWSTR* value) {
  ENTER("ICoreWebView2Settings2::get_UserAgent", "");
  return out_string(value, m_user_agent);
}
HRESULT Settings::put_UserAgent(LPCWSTR value) {
  ENTER("ICoreWebView2Settings2::put_UserAgent", utf8(value != nullptr ? value : L""));
  // Null is refused and the earlier user agent stays, while an empty string is accepted.
  if (value == nullptr) return E_INVALIDARG;
  // Takes effect with the next https document request, because WebView::fetch reads the value when
  // the request goes out.
  m_user_agent = value;
  return S_OK;
}

// ---- Frames -----------------------------------------------------------------------

Frame::Frame(Engine& engine, WebView& webview, std::wstring name, std::wstring source, std::uint32_t id)
    : StubICoreWebView2Frame6(engine), m_webview(&webview), m_name(std::move(name)), m_source(std::move(source)),
      m_id(id) {}

HRESULT Frame::get_Name(LPWSTR* name) {
  ENTER("ICoreWebView2Frame::get_Name", "");
  return out_string(name, m_name);
}
HRESULT Frame::IsDestroyed(BOOL* destroyed) {
  ENTER("ICoreWebView2Frame::IsDestroyed", "");
  return out_bool(destroyed, m_destroyed);
}
HRESULT Frame::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  ENTER("ICoreWebView2Frame2::ExecuteScript", utf8(script != nullptr ? script : L""));
  // A destroyed frame refuses in the return value, and the handler is not invoked.
  if (m_destroyed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  if (handler != nullptr) {
    Ref<ICoreWebView2ExecuteScriptCompletedHandler> done(handler);
    // The script is kept as text in the record and is not run. The completion gets the JSON text
    // "null" as its result; a caller that passes no handler gets no completion.
    engine().post([done] { done->Invoke(S_OK, L"null"); });
  }
  return S_OK;
}
HRESULT Frame::PostWebMessageAsJson(LPCWSTR json) {
  ENTER("ICoreWebView2Frame2::PostWebMessageAsJson", utf8(json != nullptr ? json : L""));
  if (m_destroyed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // Messages are collected here in the order they were posted; no page receives them.
  m_posted.emplace_back(json != nullptr ? json : L"");
  return S_OK;
}
HRESULT Frame::PostWebMessageAsString(LPCWSTR text) {
  ENTER("ICoreWebView2Frame2::PostWebMessageAsString", utf8(text != nullptr ? text : L""));
  m_posted.emplace_back(text != nullptr ? text : L"");
  return S_OK;
}
HRESULT Frame::get_FrameId(UINT32* id) {
  ENTER("ICoreWebView2Frame5::get_FrameId", "");
  return out_value<UINT32>(id, m_id);
}

// Plays a navigation of the frame from start to end before it returns, with nothing posted, and
// returns true if a handler cancelled it.
bool Frame::navigate(const std::wstring& uri, bool user_initiated) {
  const auto id = engine().next_navigation_id();
  auto args = make<NavigationStartingArgs>(engine(), "NavigationStartingArgs", uri, id, user_initiated, false);
  // The frame's handlers and then the web view's get the same args object, so either side can
  // cancel, and the web view's handlers see what the frame's have set.
  NavigationStarting.raise(this, args.get());
  m_webview->FrameNavigationStarting.raise(m_webview, args.get());
  engine().note("frame " + utf8(m_name) + " navigation to " + utf8(uri) + (args->cancelled() ? ": cancelled" : ""));
  // A cancelled navigation leaves the frame's address as it was and raises no completion event.
  if (args->cancelled()) return true;
  // The address changes before the completion events, so a handler that causes info() to be called
  // gets the new one.
  m_source = uri;
  auto completed =
      make<NavigationCompletedArgs>(engine(), "NavigationCompletedArgs", true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id, 200);
  // The completion carries the id of the start event, which lets a host pair the two.
  NavigationCompleted.raise(this, completed.get());
  m_webview->FrameNavigationCompleted.raise(m_webview, completed.get());
  return false;
}

// Raises the event on the frame alone, with the frame's current address as the sender. The JSON is
// passed on as given.
HRESULT Frame::post_message(const std::wstring& json) {
  auto args = make<WebMessageArgs>(engine(), "WebMessageArgs", m_source, json);
  return WebMessageReceived.raise(this, args.get());
}

HRESULT Frame::post_string(const std::wstring& text) {
  // A string message travels in two forms, as JSON and as the plain text, where post_message has
  // the JSON alone.
  auto args = make<WebMessageArgs>(engine(), "WebMessageArgs", m_source, json_string(text), text);
  return WebMessageReceived.raise(this, args.get());
}

Ref<PermissionArgs> Frame::request_permission(COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated) {
  auto args = make<PermissionArgs>(engine(), "PermissionArgs", m_source, kind, user_initiated);
  PermissionRequested.raise(this, args.get());
  // The frame's handlers are asked first. If they set Handled, the web view's event is not raised;
  // otherwise it gets the same args, with whatever the frame's handlers have already decided.
  if (!args->handled()) m_webview->PermissionRequested.raise(m_webview, args.get());
  return Ref<PermissionArgs>(args);
}

// "CoreWebView2Frame.ScreenCaptureStarting Event": for a request of an
// iframe both the frame's and the web view's events are raised, the
// frame's handlers first; Handled set there keeps the web view's from
// running.
Ref<ScreenCaptureArgs> Frame::request_screen_capture() {
  auto args = make<ScreenCaptureArgs>(engine(), "ScreenCaptureArgs", info());
  Ref<ScreenCaptureArgs> held(args);
  // The name goes into raised_on before the event is raised, so the list gives the order in which
  // the two events went out, up to the one that handled the request.
  held->raised_on.push_back("frame");
  ScreenCaptureStarting.raise(this, args.get());
  if (!held->handled()) {
    held->raised_on.push_back("web view");
    m_webview->ScreenCaptureStarting.raise(m_webview, args.get());
  }
  // The continuation may run after this method has returned, if a handler took a deferral, so it
  // holds its own reference to the web view.
  Ref<WebView> view(m_webview);
  held->then([view, held] { view->finish_capture(held); });
  return held;
}

Ref<ScriptDialogArgs> Frame::script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
                                           const std::wstring& default_text) {
  // The dialog is decided by the web view's settings and handlers and counted there; the frame
  // adds its own address as the origin.
  return m_webview->raise_script_dialog(m_source, kind, message, default_text);
}

void Frame::destroy() {
  if (m_destroyed) return;
  // The flag is set before the event, so a handler that asks IsDestroyed gets TRUE and a destroy()
  // called from inside a handler returns at once. The handlers are dropped afterwards, or the
  // event would reach no one.
  m_destroyed = true;
  Destroyed.raise(this, static_cast<IUnknown*>(nullptr));
  clear_handlers();
}

// Builds new objects on each call, with the addresses as they are at that moment. The main frame
// has id 0 and no parent, and this frame points to it as its parent.
Ref<ICoreWebView2FrameInfo> Frame::info() const {
  auto main = make<FrameInfo>(engine(), "FrameInfo", L"", m_webview->source(), 0, COREWEBVIEW2_FRAME_KIND_MAIN_FRAME,
                              Ref<ICoreWebView2FrameInfo>());
  return Ref<ICoreWebView2FrameInfo>(make<FrameInfo>(engine(), "FrameInfo", m_name, m_source, m_id,
                                                     COREWEBVIEW2_FRAME_KIND_IFRAME,
                                                     Ref<ICoreWebView2FrameInfo>(main)));
}

// ---- Web view ---------------------------------------------------------------------

WebView::WebView(Engine& engine, Environment& environment, Controller& controller)
    : StubICoreWebView2_27(engine), m_environment(&environment), m_controller(&controller),
      m_settings(make<Settings>(engine, "Settings")) {
  engine.add(this);
}

WebView::~WebView() { engine().remove(this); }

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  ENTER("ICoreWebView2::get_Settings", "");
  if (settings == nullptr) return E_POINTER;
  *settings = m_settings.copy();
  return S_OK;
}
HRESULT WebView::get_Source(LPWSTR* uri) {
  ENTER("ICoreWebView2::get_Source", "");
  return out_string(uri, m_source);
}
// The return value covers just the checks made here. How the load ends is told later by
// NavigationCompleted, since load posts its work.
HRESULT WebView::Navigate(LPCWSTR uri) {
  ENTER("ICoreWebView2::Navigate", utf8(uri != nullptr ? uri : L""));
  if (uri == nullptr) return E_POINTER;
  // After Close there is no load to start; the checks in the posted steps cover a Close that comes
  // later.
  if (m_controller->closed()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // The engine refuses text that is not an absolute URI.
  if (scheme_of(uri).empty()) return E_INVALIDARG;
  // The list holds what the host asked for, so it also has navigations that a handler cancels
  // afterwards. Reload and page_navigates add nothing to it.
  m_navigations.emplace_back(uri);
  load(uri, false);
  return S_OK;
}
HRESULT WebView::NavigateToString(LPCWSTR html) {
  ENTER("ICoreWebView2::NavigateToString", utf8(html != nullptr ? html : L""));
  // The markup goes into the record line alone; what is loaded and listed is about:blank.
  m_navigations.emplace_back(L"about:blank");
  load(L"about:blank", false);
  return S_OK;
}
HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  // The record gives the length of the script and not its text; the text itself is kept in
  // m_scripts.
  ENTER("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", std::to_string(script != nullptr ? wcslen(script) : 0) + " characters");
  if (script == nullptr) return E_POINTER;
  m_scripts.emplace_back(script);
  if (handler != nullptr) {
    Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler);
    // Ids count up from "1" and are used up only by calls that pass a handler. The task owns a
    // copy of the string, so the pointer given to Invoke is good for the length of that call.
    const std::wstring id = std::to_wstring(++m_next_script_id);
    engine().post([done, id] { done->Invoke(S_OK, id.c_str()); });
  }
  return S_OK;
}
HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
  ENTER("ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated", utf8(id != nullptr ? id : L""));
  return S_OK;
}
HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  ENTER("ICoreWebView2::ExecuteScript", utf8(script != nullptr ? script : L""));
  // Scripts are kept in call order for a later look and are not run. A null script is kept as an
  // empty entry.
  m_executed.emplace_back(script != nullptr ? script : L"");
  if (handler != nullptr) {
    Ref<ICoreWebView2ExecuteScriptCompletedHandler> done(handler);
    engine().post([done] { done->Invoke(S_OK, L"null"); });
  }
  return S_OK;
}
HRESULT WebView::Reload() {
  ENTER("ICoreWebView2::Reload", "");
  ++m_reloads;
  // m_source is also set by a load that failed, so a reload after a failure tries the failed
  // address again and not the last good one.
  load(m_source, false);
  return S_OK;
}
HRESULT WebView::Stop() {
  ENTER("ICoreWebView2::Stop", "");
  return S_OK;
}
HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  ENTER("ICoreWebView2::PostWebMessageAsJson", utf8(json != nullptr ? json : L""));
  if (json == nullptr) return E_POINTER;
  // JSON messages and plain strings go into the same list in call order. The list alone does not
  // say which kind an entry was; the record line does.
  m_posted.emplace_back(json);
  return S_OK;
}
HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  ENTER("ICoreWebView2::PostWebMessageAsString", utf8(text != nullptr ? text : L""));
  if (text == nullptr) return E_POINTER;
  m_posted.emplace_back(text);
  return S_OK;
}
HRESULT WebView::get_BrowserProcessId(UINT32* id) {
  ENTER("ICoreWebView2::get_BrowserProcessId", "");
  // There is no separate browser process, so the caller gets the id of its own process, which is a
  // live one.
  return out_value<UINT32>(id, GetCurrentProcessId());
}
// No history is kept, so there is nothing to go back or forward to.
HRESULT WebView::get_CanGoBack(BOOL* value) { return out_bool(value, false); }
HRESULT WebView::get_CanGoForward(BOOL* value) { return out_bool(value, false); }
HRESULT WebView::get_DocumentTitle(LPWSTR* title) {
  ENTER("ICoreWebView2::get_DocumentTitle", "");
  return out_string(title, L"");
}
HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  ENTER("ICoreWebView2::AddWebResourceRequestedFilter",
        utf8(uri != nullptr ? uri : L"") + " " + std::to_string(static_cast<int>(context)));
  if (uri == nullptr) return E_POINTER;
  // The same filter can be added more than once, and each copy has to be removed by a call of its
  // own.
  m_filters.emplace_back(uri, context);
  return S_OK;
}
HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  ENTER("ICoreWebView2::RemoveWebResourceRequestedFilter", utf8(uri != nullptr ? uri : L""));
  // The pattern text and the context must both equal those of the added filter; no wildcard
  // matching takes place here.
  const auto found = std::find(m_filters.begin(), m_filters.end(), std::make_pair(std::wstring(uri ? uri : L""), context));
  if (found == m_filters.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  m_filters.erase(found);
  return S_OK;
}
HRESULT WebView::get_ContainsFullScreenElement(BOOL* value) {
  ENTER("ICoreWebView2::get_ContainsFullScreenElement", "");
  return out_bool(value, m_full_screen);
}
HRESULT WebView::get_Environment(ICoreWebView2Environment** environment) {
  ENTER("ICoreWebView2_2::get_Environment", "");
  if (environment == nullptr) return E_POINTER;
  *environment = m_environment.copy();
  return S_OK;
}
HRESULT WebView::get_IsMuted(BOOL* value) { return out_value(value, m_muted); }
HRESULT WebView::put_IsMuted(BOOL value) {
  ENTER("ICoreWebView2_8::put_IsMuted", flag(value));
  m_muted = value;
  return S_OK;
}
HRESULT WebView::get_IsDocumentPlayingAudio(BOOL* value) { return out_bool(value, false); }

bool WebView::filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  for (const auto& [pattern, filter_context] : m_filters) {
    if ((filter_context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter_context == context) &&
        wildcard_match(pattern, uri)) {
      return true;
    }
  }
  return false;
}

// ---- The engine's loads -------------------------------------------------------------

void WebView::load(const std::wstring& uri, bool user_initiated) {
  // The load is posted, so the caller is back in its own code before NavigationStarting is raised.
  // The reference keeps the web view alive through the posted steps.
  Ref<WebView> self(this);
  engine().post([self, uri, user_initiated] {
    // The controller may have been closed between the call and this task; the load then ends
    // without an event.
    if (self->m_controller->closed()) return;
    // One id goes through the whole load, from NavigationStarting to NavigationCompleted, so a
    // host can tell overlapping loads apart.
    const auto id = self->engine().next_navigation_id();
    auto args = make<NavigationStartingArgs>(self->engine(), "NavigationStartingArgs", uri, id, user_initiated, false);
    self->NavigationStarting.raise(self.get(), args.get());
    if (args->cancelled()) {
      self->engine().note("navigation to " + utf8(uri) + " cancelled");
      // A cancelled load still completes, with a cancelled status. finish_load leaves out the
      // address change and the loading events for it.
      self->finish_load(uri, id, {false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED}, 0);
      return;
    }
    int http_status = 0;
    self->fetch(uri, http_status, [self, uri, id](LoadEnd end, int status) {
      // The end is posted as a further task, because fetch may call back before it returns. The
      // completion events thus come in a later step than NavigationStarting in both cases.
      self->engine().post([self, uri, id, end, status] { self->finish_load(uri, id, end, status); });
    });
  });
}

// Gets a document in one of two ways: a filtered address is answered by the host through
// WebResourceRequested, any other by rules on its scheme. The outcome goes to done. The return
// value and http_status are filled in only on the second way, so a caller should rely on done.
LoadEnd WebView::fetch(const std::wstring& uri, int& http_status, std::function<void(LoadEnd, int)> done) {
  if (filtered(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
    auto args = raise_web_resource_requested(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    Ref<WebResourceRequestedArgs> held = args;
    // The answer is read in a continuation because a handler may take a deferral and set the
    // response after its event call has returned.
    held->then([this, held, uri, done] {
      WebResourceResponse* response = held->response();
      if (response == nullptr) {
        // Nothing answered: a .localhost name with no server behind it.
        engine().note("resource request " + utf8(uri) + " -> no response");
        done({false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT}, 0);
        return;
      }
      const std::string body = response->body();
      engine().note("resource request " + utf8(uri) + " -> " + std::to_string(response->status()) + " " +
                    utf8(response->header(L"Content-Type")) + " " + std::to_string(body.size()) + " bytes");
      // Success means a status from 200 to 299, so 204 counts as loaded and 304 or 404 as failed.
      const bool ok = response->status() >= 200 && response->status() < 300;
      done({ok, ok ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
           response->status());
    });
    // The result may not be known yet, so an empty LoadEnd is returned and the real one goes
    // through done.
    return {};
  }
  const std::wstring scheme = scheme_of(uri);
  LoadEnd end;
  // These schemes need no network, so they load while the engine is offline too, with no HTTP
  // status.
  if (scheme == L"about" || scheme == L"data" || scheme == L"blob") {
    http_status = 0;
  } else if (scheme == L"https") {
    if (engine().online()) {
      // "interface ICoreWebView2Settings2", put_UserAgent: the setting is
      // the user agent of the web view's requests (unless a request sets
      // its own header), so a document request carries the value the
      // settings hold when it goes out.
      engine().note("request " + utf8(uri) + " User-Agent: " + utf8(m_settings->user_agent()));
      http_status = 200;
    } else {
      // Offline, an https load fails as an unknown host would, and http_status keeps the caller's
      // value.
      end = {false, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED};
    }
  } else if (scheme == L"http") {
    // Plain http is refused whether the engine is online or not, unless a filter sent the address
    // to the host above.
    end = {false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT};
  } else {
    end = {false, COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR};
  }
  engine().note("load " + utf8(uri) + (end.success ? " -> loaded" : " -> failed " + std::to_string(end.status)));
  // Called before fetch returns, unlike the filtered way, where it can come later.
  done(end, http_status);
  return end;
}

void WebView::finish_load(const std::wstring& uri, std::uint64_t id, LoadEnd end, int http_status) {
  // Checked again, because this runs in a later task than the start of the load.
  if (m_controller->closed()) return;
  Engine& engine = this->engine();
  // The order is SourceChanged, ContentLoading, DOMContentLoaded, NavigationCompleted. A failed
  // load also changes the address and raises ContentLoading, marked as an error page, but no
  // DOMContentLoaded.
  if (end.status != COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
    // Set before the events, so a handler that calls get_Source gets the new address.
    m_source = uri;
    auto source = make<SourceChangedArgs>(engine, "SourceChangedArgs", true);
    SourceChanged.raise(this, source.get());
    auto loading = make<ContentLoadingArgs>(engine, "ContentLoadingArgs", !end.success, id);
    ContentLoading.raise(this, loading.get());
    if (end.success) {
      auto loaded = make<DomContentLoadedArgs>(engine, "DomContentLoadedArgs", id);
      DOMContentLoaded.raise(this, loaded.get());
    }
  }
  auto completed = make<NavigationCompletedArgs>(engine, "NavigationCompletedArgs", end.success, end.status, id, http_status);
  NavigationCompleted.raise(this, completed.get());
  // Written after the handlers have run, so whoever waits for this line knows that the host has
  // already dealt with the completion.
  engine.note("navigation completed " + utf8(uri) + (end.success ? "" : " failed " + std::to_string(end.status)));
}

// A navigation started by the page: it makes no Navigate record and no entry in m_navigations, and
// it can be marked as started by the user.
void WebView::page_navigates(const std::wstring& uri, bool user_initiated) { load(uri, user_initiated); }

// ---- Events raised by the test ---------------------------------------------------------

Ref<NavigationStartingArgs> WebView::raise_navigation_starting(const std::wstring& uri, bool user_initiated,
                                                               bool redirected) {
  // Raises the event without a load behind it. The returned args show whether a handler cancelled.
  auto args = make<NavigationStartingArgs>(engine(), "NavigationStartingArgs", uri, engine().next_navigation_id(),
                                           user_initiated, redirected);
  NavigationStarting.raise(this, args.get());
  return Ref<NavigationStartingArgs>(args);
}

Ref<NewWindowArgs> WebView::raise_new_window_requested(const std::wstring& uri, bool user_initiated,
                                                       RequestedFeatures features, const Frame* from_frame) {
  // The event names the frame that asked. Without one, the request counts as coming from the main
  // frame, with id 0 and the page's own address.
  Ref<ICoreWebView2FrameInfo> source_frame =
      from_frame != nullptr
          ? from_frame->info()
          : Ref<ICoreWebView2FrameInfo>(make<FrameInfo>(engine(), "FrameInfo", L"", m_source, 0,
                                                        COREWEBVIEW2_FRAME_KIND_MAIN_FRAME, Ref<ICoreWebView2FrameInfo>()));
  auto args = make<NewWindowArgs>(engine(), "NewWindowArgs", uri, user_initiated, features, source_frame);
  // Set before the event is raised, so it is in place for whatever the handlers call on the args.
  args->requester_environment = m_environment.get();
  NewWindowRequested.raise(this, args.get());
  Ref<NewWindowArgs> held(args);
  Ref<WebView> self(this);
  // A web view given by the host comes first, whatever Handled says. Without one, an unhandled
  // request counts as a window opened by the engine, and a handled request opens nothing.
  held->then([self, held, uri] {
    if (WebView* window = held->new_window()) {
      // The engine shows the requested content in the web view given.
      self->engine().note("new window request for " + utf8(uri) + ": shown in the web view given");
      // An empty address, as from a script that opens a blank window, becomes about:blank. The
      // given web view then goes through a normal load with all its events.
      window->load(uri.empty() ? L"about:blank" : uri, false);
    } else if (!held->handled()) {
      ++self->m_windows_of_its_own;
      self->engine().note("new window request for " + utf8(uri) + ": the engine opened a window of its own");
    } else {
      self->engine().note("new window request for " + utf8(uri) + ": handled, no window");
    }
  });
  return held;
}

Ref<PermissionArgs> WebView::raise_permission_requested(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind,
                                                        bool user_initiated) {
  // For a request of the page itself; one from a frame goes through Frame::request_permission,
  // which asks the frame's handlers first.
  auto args = make<PermissionArgs>(engine(), "PermissionArgs", uri, kind, user_initiated);
  PermissionRequested.raise(this, args.get());
  return Ref<PermissionArgs>(args);
}

// S_FALSE means the message was not raised at all because the setting is off; otherwise the result
// is that of raising the event.
HRESULT WebView::raise_web_message(const std::wstring& json) {
  if (!m_settings->value("IsWebMessageEnabled")) return S_FALSE;  // the page has no way to post
  auto args = make<WebMessageArgs>(engine(), "WebMessageArgs", m_source, json);
  return WebMessageReceived.raise(this, args.get());
}

HRESULT WebView::raise_web_string(const std::wstring& text) {
  if (!m_settings->value("IsWebMessageEnabled")) return S_FALSE;
  // As in Frame::post_string, the args get the text both as JSON and as it is.
  auto args = make<WebMessageArgs>(engine(), "WebMessageArgs", m_source, json_string(text), text);
  return WebMessageReceived.raise(this, args.get());
}

Ref<WebResourceRequestedArgs> WebView::raise_web_resource_requested(const std::wstring& uri,
                                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  // The request is a plain GET with one Accept header. Both fetch and direct callers come through
  // here, but the filters are checked in fetch alone.
  auto request = make<WebResourceRequest>(engine(), "WebResourceRequest", uri, L"GET",
                                          std::vector<std::pair<std::wstring, std::wstring>>{{L"Accept", L"*/*"}});
  auto args = make<WebResourceRequestedArgs>(engine(), "WebResourceRequestedArgs", Ref<WebResourceRequest>(request), context);
  WebResourceRequested.raise(this, args.get());
  // Keeps the args after the event, so what the host answered can still be looked at once the load
  // is over.
  m_served.emplace_back(args);
  return Ref<WebResourceRequestedArgs>(args);
}

Ref<DownloadStartingArgs> WebView::raise_download_starting(const std::wstring& uri, const std::wstring& mime,
                                                           const std::wstring& disposition,
                                                           const std::wstring& result_path) {
  // Describes a download without moving any data. What the host decides is read from the returned
  // args.
  auto operation = make<DownloadOperation>(engine(), "DownloadOperation", uri, mime, disposition, result_path);
  auto args = make<DownloadStartingArgs>(engine(), "DownloadStartingArgs", Ref<DownloadOperation>(operation));
  DownloadStarting.raise(this, args.get());
  return Ref<DownloadStartingArgs>(args);
}

HRESULT WebView::raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  // Raises the event alone; the address, settings and frames of the web view stay as they are.
  auto args = make<ProcessFailedArgs>(engine(), "ProcessFailedArgs", kind, reason);
  return ProcessFailed.raise(this, args.get());
}

HRESULT WebView::raise_content_loading(bool error_page) {
  // Takes a new navigation id, so the event does not pair with a load that ran before it.
  auto args = make<ContentLoadingArgs>(engine(), "ContentLoadingArgs", error_page, engine().next_navigation_id());
  return ContentLoading.raise(this, args.get());
}

HRESULT WebView::raise_navigation_completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  // The HTTP status follows from success, 200 or 0. The address is not changed and no other event
  // of a load is raised.
  auto args = make<NavigationCompletedArgs>(engine(), "NavigationCompletedArgs", success, status,
                                            engine().next_navigation_id(), success ? 200 : 0);
  return NavigationCompleted.raise(this, args.get());
}

Ref<ContextMenuArgs> WebView::raise_context_menu_requested(bool editable, bool selection) {
  // The target carries the current page address and says whether the click was on an editable
  // field or on a selection.
  auto target = make<ContextMenuTarget>(engine(), "ContextMenuTarget", editable, selection, m_source);
  auto args = make<ContextMenuArgs>(engine(), "ContextMenuArgs", Ref<ContextMenuTarget>(target));
  ContextMenuRequested.raise(this, args.get());
  return Ref<ContextMenuArgs>(args);
}

Ref<BasicAuthenticationArgs> WebView::raise_basic_authentication_requested(const std::wstring& uri,
                                                                          const std::wstring& challenge) {
  auto args = make<BasicAuthenticationArgs>(engine(), "BasicAuthenticationArgs", uri, challenge);
  BasicAuthenticationRequested.raise(this, args.get());
  Ref<BasicAuthenticationArgs> held(args);
  Ref<WebView> self(this);
  // "CoreWebView2BasicAuthenticationRequestedEventArgs", GetDeferral: the
  // decision to show the dialog waits for the deferral's completion.
  held->then([self, held, uri] {
    // settle() comes first, because the outcome is read right after it for the counter and the
    // note. Only an outcome of Dialog is counted.
    held->settle();
    if (held->outcome() == AuthOutcome::Dialog) ++self->m_auth_dialogs;
    self->engine().note("authentication challenge for " + utf8(uri) + ": " +
                        (held->outcome() == AuthOutcome::Dialog        ? "the engine's dialog"
                         : held->outcome() == AuthOutcome::Credentials ? "answered with credentials"
                                                                        : "cancelled"));
  });
  return held;
}

Ref<ScreenCaptureArgs> WebView::request_screen_capture(const std::wstring& nested_frame) {
  auto main = make<FrameInfo>(engine(), "FrameInfo", L"", m_source, 0, COREWEBVIEW2_FRAME_KIND_MAIN_FRAME,
                              Ref<ICoreWebView2FrameInfo>());
  // With an address given, the request comes from an iframe below the main frame. That iframe has
  // a frame info but no Frame object, so there are no handlers of its own to ask and the web
  // view's event is the only one.
  auto source = nested_frame.empty()
                    ? main
                    : make<FrameInfo>(engine(), "FrameInfo", L"nested", nested_frame, engine().next_frame_id(),
                                      COREWEBVIEW2_FRAME_KIND_IFRAME, Ref<ICoreWebView2FrameInfo>(main));
  auto args = make<ScreenCaptureArgs>(engine(), "ScreenCaptureArgs", Ref<ICoreWebView2FrameInfo>(source));
  Ref<ScreenCaptureArgs> held(args);
  held->raised_on.push_back("web view");
  ScreenCaptureStarting.raise(this, args.get());
  Ref<WebView> self(this);
  held->then([self, held] { self->finish_capture(held); });
  return held;
}

// The common end of requests from the page and from a Frame, so m_capture_pickers counts both. The
// outcome is settled before it is read.
void WebView::finish_capture(const Ref<ScreenCaptureArgs>& args) {
  args->settle();
  if (args->outcome() == CaptureOutcome::Picker) ++m_capture_pickers;
  engine().note(std::string("screen capture: ") +
                (args->outcome() == CaptureOutcome::Picker ? "the engine's picker" : "refused"));
}

// "interface ICoreWebView2_24", add_NotificationReceived: raised for a
// page's non-persistent notification; what the host leaves unhandled the
// engine shows itself.
Ref<NotificationArgs> WebView::raise_notification_received(const std::wstring& origin, const std::wstring& title) {
  auto notification = make<NotificationObject>(engine(), "NotificationObject", title, L"");
  auto args = make<NotificationArgs>(engine(), "NotificationArgs", origin, Ref<NotificationObject>(notification));
  Ref<NotificationArgs> held(args);
  // Raised before the continuation is attached, so the handlers have had their say when the
  // outcome is settled.
  NotificationReceived.raise(this, args.get());
  Ref<WebView> self(this);
  held->then([self, held, origin] {
    held->settle();
    if (held->outcome() == NotificationOutcome::EngineShown) ++self->m_engine_notifications;
    self->engine().note("notification of " + utf8(origin) +
                        (held->outcome() == NotificationOutcome::EngineShown ? ": the engine's" : ": left to the host"));
  });
  return held;
}

// "CoreWebView2.ScriptDialogOpening Event": raised only while the
// AreDefaultScriptDialogsEnabled setting is off; while it is on, the
// engine shows its own dialog and asks no one.
Ref<ScriptDialogArgs> WebView::raise_script_dialog(const std::wstring& uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                                                   const std::wstring& message, const std::wstring& default_text) {
  auto args = make<ScriptDialogArgs>(engine(), "ScriptDialogArgs", uri, kind, message, default_text);
  Ref<ScriptDialogArgs> held(args);
  // The setting is read at the moment of the dialog, so a host that turns it off later gets the
  // event from the next dialog on. On this path no handler is asked and the args are settled at
  // once.
  if (m_settings->value("AreDefaultScriptDialogsEnabled")) {
    ++m_engine_dialogs;
    held->settle(DialogOutcome::EngineDialog);
    engine().note("script dialog of " + utf8(uri) + ": the engine's own");
    return held;
  }
  ScriptDialogOpening.raise(this, args.get());
  Ref<WebView> self(this);
  // The answer is settled and noted in the continuation, so a handler with a deferral can still
  // accept or dismiss after its event call has returned.
  held->then([self, held, uri] {
    held->settle(DialogOutcome::Answered);
    self->engine().note("script dialog of " + utf8(uri) + (held->accepted() ? ": accepted" : ": dismissed"));
  });
  return held;
}

HRESULT WebView::raise_full_screen_changed(bool full_screen) {
  // Set before the event is raised, because the event carries no args and a handler has to ask
  // get_ContainsFullScreenElement for the new state.
  m_full_screen = full_screen;
  return ContainsFullScreenElementChanged.raise(this, static_cast<IUnknown*>(nullptr));
}

HRESULT WebView::raise_window_close_requested() {
  // Passes on the page's wish to close. Nothing is closed here; that is up to the host's handler.
  return WindowCloseRequested.raise(this, static_cast<IUnknown*>(nullptr));
}

Ref<Frame> WebView::add_frame(const std::wstring& name, const std::wstring& source) {
  auto frame = make<Frame>(engine(), "Frame", *this, name, source, engine().next_frame_id());
  // The frame joins the list before FrameCreated is raised, so a handler that closes the
  // controller there also has this frame's handlers dropped. The frame starts at its address
  // without any navigation events.
  m_frames.emplace_back(frame);
  auto args = make<FrameCreatedArgs>(engine(), "FrameCreatedArgs", Ref<ICoreWebView2Frame>(frame));
  FrameCreated.raise(this, args.get());
  return Ref<Frame>(frame);
}

}  // namespace velmoria::test::standin
