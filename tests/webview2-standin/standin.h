// The stand-in engine: COM objects that implement, from the SDK's own
// WebView2.h, the interfaces the WebView2 backend uses, for tests only (it
// is never installed). Built as a WebView2Loader.dll of its own, which the
// program loads from beside its executable exactly as it loads the real
// loader; a test that links it reaches the same engine through engine().
//
// The test scripts it (raise an event with given URIs and frames, take an
// interface away, make a call fail) and reads what the backend did (calls in
// order, Cancel and Handled flags, the new window given, permission states,
// settings, scripts added, navigations, messages posted, bounds). Like the
// real engine it answers asynchronously: environment and controller
// creation, and each step of a navigation, are posted to a hidden window
// of the thread that made the environment and run by its message loop.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "com_object.h"

namespace velmoria::test::standin {

class Environment;
class Controller;
class WebView;
class Settings;
class Frame;

// UTF-16 <-> UTF-8 for records; an unpaired surrogate becomes U+FFFD.
std::string utf8(std::wstring_view text);
std::wstring utf16(std::string_view text);
// A copy for an out parameter, allocated as the SDK says (CoTaskMemAlloc).
LPWSTR task_string(std::wstring_view text);

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Scripting --------------------------------------------------------
  // Back to a fresh engine: no failures, every interface, the runtime
  // there, online, empty records. Objects still alive stay alive.
  void reset();
  // `method` ("ICoreWebView2Settings::put_IsStatusBarEnabled", as the SDK
  // names it) returns `hr` without doing anything, from its call after the
  // next `skip` ones on.
  void fail(std::string method, HRESULT hr = E_FAIL, int skip = 0);
  // QueryInterface for `interface_name` and every later interface of its
  // chain answers E_NOINTERFACE (a runtime from before it).
  void remove_interface(std::string interface_name);
  // QueryInterface for `interface_name` answers S_OK without an object.
  void query_gives_null(std::string interface_name);
  // QueryInterface for `interface_name` fails with `hr`.
  void fail_query(std::string interface_name, HRESULT hr);
  // No runtime: the loader's version query and environment creation fail
  // with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), as the real loader's do.
  void set_runtime_installed(bool installed) { m_runtime_installed = installed; }
  [[nodiscard]] bool runtime_installed() const { return m_runtime_installed; }
  void set_browser_version(std::wstring version) { m_browser_version = std::move(version); }
  [[nodiscard]] const std::wstring& browser_version() const { return m_browser_version; }
  // Offline: https loads fail with HOST_NAME_NOT_RESOLVED.
  void set_online(bool online) { m_online = online; }
  [[nodiscard]] bool online() const { return m_online; }
  // Every record line also goes to this file (the whole-program test).
  void log_to(const std::wstring& path);

  // ---- Records ----------------------------------------------------------
  // Every call the backend made, in order: "Interface::Method(arguments)".
  [[nodiscard]] const std::vector<std::string>& calls() const { return m_calls; }
  // The calls whose text starts with `prefix`.
  [[nodiscard]] std::vector<std::string> calls_starting(std::string_view prefix) const;
  [[nodiscard]] bool called(std::string_view prefix) const { return !calls_starting(prefix).empty(); }
  // Methods called that the stand-in does not model.
  [[nodiscard]] const std::vector<std::string>& unimplemented() const { return m_unimplemented; }
  // Engine events and what the engine did on its own ("engine: ...").
  void note(std::string line);
  // Stand-in objects alive, in all and by kind.
  [[nodiscard]] std::size_t live_objects() const;
  [[nodiscard]] std::map<std::string, std::size_t> live_by_kind() const { return m_live; }
  // Environments made by the loader, controllers and web views, in order
  // of creation (those released are gone from the lists).
  [[nodiscard]] std::vector<Environment*> environments() const { return m_environments; }
  [[nodiscard]] std::vector<Controller*> controllers() const { return m_controllers; }
  [[nodiscard]] std::vector<WebView*> webviews() const { return m_webviews; }

  // ---- The engine's own work -------------------------------------------
  // Runs `task` later on this thread's message loop.
  void post(std::function<void()> task);
  // Runs the tasks posted so far, and those they post, here and now (for a
  // test without a loop of its own). Returns how many ran.
  std::size_t run_pending();
  [[nodiscard]] bool has_pending() const { return !m_tasks.empty(); }

  // ---- Used by the objects ---------------------------------------------
  HRESULT enter(const std::string& method, const std::string& arguments = {});
  HRESULT note_unimplemented(const std::string& method);
  QueryAnswer query_answer(const char* const* chain_names, std::size_t index, HRESULT& failure) const;
  void record_query(const char* name, QueryAnswer answer);
  std::int64_t next_token() { return ++m_last_token; }
  std::uint64_t next_navigation_id() { return ++m_last_navigation_id; }
  std::uint32_t next_frame_id() { return ++m_last_frame_id; }
  void live(const char* kind, int change);
  void add(Environment* environment) { m_environments.push_back(environment); }
  void add(Controller* controller) { m_controllers.push_back(controller); }
  void add(WebView* webview) { m_webviews.push_back(webview); }
  void remove(Environment* environment);
  void remove(Controller* controller);
  void remove(WebView* webview);

 private:
  void write_line(const std::string& line);
  void ensure_window();
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  struct Failure {
    HRESULT hr;
    int skip;
  };
  std::map<std::string, Failure> m_failures;
  std::set<std::string> m_removed;
  std::set<std::string> m_null_queries;
  std::map<std::string, HRESULT> m_failed_queries;
  bool m_runtime_installed = true;
  bool m_online = true;
  std::wstring m_browser_version = L"120.0.2210.91";
  std::vector<std::string> m_calls;
  std::vector<std::string> m_unimplemented;
  std::map<std::string, std::size_t> m_live;
  std::vector<Environment*> m_environments;
  std::vector<Controller*> m_controllers;
  std::vector<WebView*> m_webviews;
  std::deque<std::function<void()>> m_tasks;
  HWND m_window = nullptr;
  bool m_wake_posted = false;
  HANDLE m_log = INVALID_HANDLE_VALUE;
  std::int64_t m_last_token = 0;
  std::uint64_t m_last_navigation_id = 0;
  std::uint32_t m_last_frame_id = 0;
};

// The one engine of the process (in the loader DLL).
Engine& engine();

// ---- Event arguments -------------------------------------------------

class Deferral : public StubICoreWebView2Deferral {
 public:
  Deferral(Engine& engine, std::string owner, std::function<void()> on_complete);
  HRESULT STDMETHODCALLTYPE Complete() override;
  [[nodiscard]] bool completed() const { return m_completed; }

 private:
  std::string m_owner;
  std::function<void()> m_on_complete;
  bool m_completed = false;
};

// What every argument object with a deferral shares: the continuation of
// the engine's work runs once the handlers have returned and every
// deferral taken is complete.
class Deferrable {
 public:
  // Runs `next` now when no deferral is open, else when the last completes.
  void then(std::function<void()> next);
  [[nodiscard]] bool deferral_taken() const { return m_taken > 0; }
  [[nodiscard]] bool deferral_completed() const { return m_taken > 0 && m_open == 0; }

 protected:
  HRESULT take_deferral(Engine& engine, const std::string& owner, ICoreWebView2Deferral** deferral);

 private:
  int m_taken = 0;
  int m_open = 0;
  std::function<void()> m_next;
};

class NavigationStartingArgs : public StubICoreWebView2NavigationStartingEventArgs3 {
 public:
  NavigationStartingArgs(Engine& engine, std::wstring uri, std::uint64_t id, bool user_initiated,
                         bool redirected);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* kind) override;
  [[nodiscard]] bool cancelled() const { return m_cancel; }
  [[nodiscard]] const std::wstring& uri() const { return m_uri; }

 private:
  std::wstring m_uri;
  std::uint64_t m_id;
  bool m_user_initiated;
  bool m_redirected;
  bool m_cancel = false;
};

class ContentLoadingArgs : public StubICoreWebView2ContentLoadingEventArgs {
 public:
  ContentLoadingArgs(Engine& engine, bool error_page, std::uint64_t id)
      : StubICoreWebView2ContentLoadingEventArgs(engine), m_error_page(error_page), m_id(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  bool m_error_page;
  std::uint64_t m_id;
};

class NavigationCompletedArgs : public StubICoreWebView2NavigationCompletedEventArgs2 {
 public:
  NavigationCompletedArgs(Engine& engine, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                          std::uint64_t id, int http_status)
      : StubICoreWebView2NavigationCompletedEventArgs2(engine),
        m_success(success), m_status(status), m_id(id), m_http_status(http_status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override;

 private:
  bool m_success;
  COREWEBVIEW2_WEB_ERROR_STATUS m_status;
  std::uint64_t m_id;
  int m_http_status;
};

class SourceChangedArgs : public StubICoreWebView2SourceChangedEventArgs {
 public:
  SourceChangedArgs(Engine& engine, bool new_document)
      : StubICoreWebView2SourceChangedEventArgs(engine), m_new_document(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override;

 private:
  bool m_new_document;
};

class DomContentLoadedArgs : public StubICoreWebView2DOMContentLoadedEventArgs {
 public:
  DomContentLoadedArgs(Engine& engine, std::uint64_t id)
      : StubICoreWebView2DOMContentLoadedEventArgs(engine), m_id(id) {}
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  std::uint64_t m_id;
};

struct RequestedFeatures {
  std::optional<POINT> position;
  std::optional<SIZE> size;
};

class WindowFeatures : public StubICoreWebView2WindowFeatures {
 public:
  WindowFeatures(Engine& engine, RequestedFeatures features)
      : StubICoreWebView2WindowFeatures(engine), m_features(features) {}
  HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) override;
  HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) override;
  HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override;
  HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* value) override;

 private:
  RequestedFeatures m_features;
};

class FrameInfo : public StubICoreWebView2FrameInfo2 {
 public:
  FrameInfo(Engine& engine, std::wstring name, std::wstring source, std::uint32_t id,
            COREWEBVIEW2_FRAME_KIND kind, Ref<ICoreWebView2FrameInfo> parent)
      : StubICoreWebView2FrameInfo2(engine), m_name(std::move(name)), m_source(std::move(source)),
        m_id(id), m_kind(kind), m_parent(std::move(parent)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_ParentFrameInfo(ICoreWebView2FrameInfo** value) override;
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) override;
  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* kind) override;

 private:
  std::wstring m_name;
  std::wstring m_source;
  std::uint32_t m_id;
  COREWEBVIEW2_FRAME_KIND m_kind;
  Ref<ICoreWebView2FrameInfo> m_parent;
};

class NewWindowArgs : public StubICoreWebView2NewWindowRequestedEventArgs3, public Deferrable {
 public:
  NewWindowArgs(Engine& engine, std::wstring uri, bool user_initiated, RequestedFeatures features,
                Ref<ICoreWebView2FrameInfo> source_frame);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override;
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) override;
  [[nodiscard]] bool handled() const { return m_handled; }
  // The web view given with put_NewWindow, if it is one of the stand-in's.
  [[nodiscard]] WebView* new_window() const;
  // Set by the requesting web view: the environment a new window must
  // come from.
  Environment* requester_environment = nullptr;

 private:
  std::wstring m_uri;
  bool m_user_initiated;
  RequestedFeatures m_features;
  Ref<ICoreWebView2FrameInfo> m_source_frame;
  Ref<ICoreWebView2> m_new_window;
  bool m_handled = false;
};

class PermissionArgs : public StubICoreWebView2PermissionRequestedEventArgs3, public Deferrable {
 public:
  PermissionArgs(Engine& engine, std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated)
      : StubICoreWebView2PermissionRequestedEventArgs3(engine), m_uri(std::move(uri)), m_kind(kind),
        m_user_initiated(user_initiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override;
  [[nodiscard]] COREWEBVIEW2_PERMISSION_STATE state() const { return m_state; }
  [[nodiscard]] bool handled() const { return m_handled; }

 private:
  std::wstring m_uri;
  COREWEBVIEW2_PERMISSION_KIND m_kind;
  bool m_user_initiated;
  COREWEBVIEW2_PERMISSION_STATE m_state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool m_handled = false;
  bool m_saves = true;
};

// A message a document posted: JSON, or a string (postMessage("..."), whose
// JSON form is the quoted string).
class WebMessageArgs : public StubICoreWebView2WebMessageReceivedEventArgs2 {
 public:
  WebMessageArgs(Engine& engine, std::wstring source, std::wstring json,
                 std::optional<std::wstring> as_string = std::nullopt)
      : StubICoreWebView2WebMessageReceivedEventArgs2(engine), m_source(std::move(source)),
        m_json(std::move(json)), m_string(std::move(as_string)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override;

 private:
  std::wstring m_source;
  std::wstring m_json;
  std::optional<std::wstring> m_string;
};

// `text` as a JSON string literal.
std::wstring json_string(std::wstring_view text);

class RequestHeaders : public StubICoreWebView2HttpRequestHeaders {
 public:
  RequestHeaders(Engine& engine, std::vector<std::pair<std::wstring, std::wstring>> headers)
      : StubICoreWebView2HttpRequestHeaders(engine), m_headers(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override;

 private:
  const std::wstring* find(LPCWSTR name) const;
  std::vector<std::pair<std::wstring, std::wstring>> m_headers;
};

class ResponseHeaders : public StubICoreWebView2HttpResponseHeaders {
 public:
  ResponseHeaders(Engine& engine, std::wstring text);
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  // "Name: value" lines as given and appended.
  [[nodiscard]] const std::vector<std::pair<std::wstring, std::wstring>>& all() const { return m_headers; }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> m_headers;
};

class WebResourceRequest : public StubICoreWebView2WebResourceRequest {
 public:
  WebResourceRequest(Engine& engine, std::wstring uri, std::wstring method,
                     std::vector<std::pair<std::wstring, std::wstring>> headers);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;

 private:
  std::wstring m_uri;
  std::wstring m_method;
  Ref<RequestHeaders> m_headers;
};

class WebResourceResponse : public StubICoreWebView2WebResourceResponse {
 public:
  WebResourceResponse(Engine& engine, IStream* content, int status, std::wstring reason, std::wstring headers);
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;
  [[nodiscard]] int status() const { return m_status; }
  [[nodiscard]] const std::wstring& reason() const { return m_reason; }
  // A header's value, empty when absent (names without case).
  [[nodiscard]] std::wstring header(std::wstring_view name) const;
  // The content's bytes, read from the stream as the engine would.
  [[nodiscard]] std::string body() const;

 private:
  Ref<IStream> m_content;
  int m_status;
  std::wstring m_reason;
  Ref<ResponseHeaders> m_headers;
};

class WebResourceRequestedArgs : public StubICoreWebView2WebResourceRequestedEventArgs2, public Deferrable {
 public:
  WebResourceRequestedArgs(Engine& engine, Ref<WebResourceRequest> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : StubICoreWebView2WebResourceRequestedEventArgs2(engine), m_request(std::move(request)),
        m_context(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
  HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) override;
  // The response put, if it is one made by a stand-in environment.
  [[nodiscard]] WebResourceResponse* response() const;

 private:
  Ref<WebResourceRequest> m_request;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
  Ref<ICoreWebView2WebResourceResponse> m_response;
};

class DownloadOperation : public StubICoreWebView2DownloadOperation {
 public:
  DownloadOperation(Engine& engine, std::wstring uri, std::wstring mime, std::wstring disposition,
                    std::wstring result_path)
      : StubICoreWebView2DownloadOperation(engine), m_uri(std::move(uri)), m_mime(std::move(mime)),
        m_disposition(std::move(disposition)), m_result_path(std::move(result_path)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override;
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override;
  HRESULT STDMETHODCALLTYPE Cancel() override;
  std::wstring m_uri;
  std::wstring m_mime;
  std::wstring m_disposition;
  std::wstring m_result_path;
  bool m_cancelled = false;
};

class DownloadStartingArgs : public StubICoreWebView2DownloadStartingEventArgs, public Deferrable {
 public:
  DownloadStartingArgs(Engine& engine, Ref<DownloadOperation> operation)
      : StubICoreWebView2DownloadStartingEventArgs(engine), m_operation(std::move(operation)),
        m_result_path(m_operation->m_result_path) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override;
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  [[nodiscard]] bool cancelled() const { return m_cancel; }
  [[nodiscard]] bool handled() const { return m_handled; }
  [[nodiscard]] const std::wstring& result_path() const { return m_result_path; }

 private:
  Ref<DownloadOperation> m_operation;
  std::wstring m_result_path;
  bool m_cancel = false;
  bool m_handled = false;
};

class ProcessFailedArgs : public StubICoreWebView2ProcessFailedEventArgs3 {
 public:
  ProcessFailedArgs(Engine& engine, COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason)
      : StubICoreWebView2ProcessFailedEventArgs3(engine), m_kind(kind), m_reason(reason) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override;
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override;
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
  COREWEBVIEW2_PROCESS_FAILED_REASON m_reason;
};

class ContextMenuTarget : public StubICoreWebView2ContextMenuTarget {
 public:
  ContextMenuTarget(Engine& engine, bool editable, bool selection, std::wstring page)
      : StubICoreWebView2ContextMenuTarget(engine), m_editable(editable), m_selection(selection),
        m_page(std::move(page)) {}
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) override;

 private:
  bool m_editable;
  bool m_selection;
  std::wstring m_page;
};

class ContextMenuArgs : public StubICoreWebView2ContextMenuRequestedEventArgs, public Deferrable {
 public:
  ContextMenuArgs(Engine& engine, Ref<ContextMenuTarget> target)
      : StubICoreWebView2ContextMenuRequestedEventArgs(engine), m_target(std::move(target)) {}
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** target) override;
  HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  [[nodiscard]] bool handled() const { return m_handled; }

 private:
  Ref<ContextMenuTarget> m_target;
  bool m_handled = false;
};

// The credentials a handler gives for an authentication challenge.
class BasicAuthenticationResponse : public StubICoreWebView2BasicAuthenticationResponse {
 public:
  explicit BasicAuthenticationResponse(Engine& engine) : StubICoreWebView2BasicAuthenticationResponse(engine) {}
  HRESULT STDMETHODCALLTYPE get_UserName(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_UserName(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Password(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Password(LPCWSTR value) override;
  [[nodiscard]] bool given() const { return !m_user.empty() || !m_password.empty(); }

 private:
  std::wstring m_user;
  std::wstring m_password;
};

// What the engine does with a challenge once the handlers (and their
// deferrals) are done.
enum class AuthOutcome { Pending, Dialog, Credentials, Cancelled };

class BasicAuthenticationArgs : public StubICoreWebView2BasicAuthenticationRequestedEventArgs, public Deferrable {
 public:
  BasicAuthenticationArgs(Engine& engine, std::wstring uri, std::wstring challenge);
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2BasicAuthenticationResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  [[nodiscard]] bool cancelled() const { return m_cancel; }
  [[nodiscard]] const BasicAuthenticationResponse& response() const { return *m_response; }
  [[nodiscard]] AuthOutcome outcome() const { return m_outcome; }
  void settle();

 private:
  std::wstring m_uri;
  std::wstring m_challenge;
  Ref<BasicAuthenticationResponse> m_response;
  bool m_cancel = false;
  AuthOutcome m_outcome = AuthOutcome::Pending;
};

// What the engine does with a screen capture request once its handlers
// (and their deferrals) are done.
enum class CaptureOutcome { Pending, Picker, Refused };

class ScreenCaptureArgs : public StubICoreWebView2ScreenCaptureStartingEventArgs, public Deferrable {
 public:
  ScreenCaptureArgs(Engine& engine, Ref<ICoreWebView2FrameInfo> source)
      : StubICoreWebView2ScreenCaptureStartingEventArgs(engine), m_source(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  [[nodiscard]] bool handled() const { return m_handled; }
  [[nodiscard]] CaptureOutcome outcome() const { return m_outcome; }
  // Which handlers ran: "frame", "web view", in order.
  std::vector<std::string> raised_on;
  void settle();

 private:
  Ref<ICoreWebView2FrameInfo> m_source;
  bool m_cancel = false;
  bool m_handled = false;
  CaptureOutcome m_outcome = CaptureOutcome::Pending;
};

// A page's non-persistent notification (new Notification(...)).
class NotificationObject : public StubICoreWebView2Notification {
 public:
  NotificationObject(Engine& engine, std::wstring title, std::wstring body)
      : StubICoreWebView2Notification(engine), m_title(std::move(title)), m_body(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* value) override;

 private:
  std::wstring m_title;
  std::wstring m_body;
};

enum class NotificationOutcome { Pending, EngineShown, LeftToTheHost };

class NotificationArgs : public StubICoreWebView2NotificationReceivedEventArgs, public Deferrable {
 public:
  NotificationArgs(Engine& engine, std::wstring origin, Ref<NotificationObject> notification)
      : StubICoreWebView2NotificationReceivedEventArgs(engine), m_origin(std::move(origin)),
        m_notification(std::move(notification)) {}
  HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** value) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  [[nodiscard]] NotificationOutcome outcome() const { return m_outcome; }
  void settle() { m_outcome = m_handled ? NotificationOutcome::LeftToTheHost : NotificationOutcome::EngineShown; }

 private:
  std::wstring m_origin;
  Ref<NotificationObject> m_notification;
  bool m_handled = false;
  NotificationOutcome m_outcome = NotificationOutcome::Pending;
};

// What the page's alert/confirm/prompt/onbeforeunload call got.
enum class DialogOutcome { Pending, EngineDialog, Answered };

class ScriptDialogArgs : public StubICoreWebView2ScriptDialogOpeningEventArgs, public Deferrable {
 public:
  ScriptDialogArgs(Engine& engine, std::wstring uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring message,
                   std::wstring default_text)
      : StubICoreWebView2ScriptDialogOpeningEventArgs(engine), m_uri(std::move(uri)), m_kind(kind),
        m_message(std::move(message)), m_default_text(std::move(default_text)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* value) override;
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE Accept() override;
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  [[nodiscard]] DialogOutcome outcome() const { return m_outcome; }
  // The answer the page's script gets: confirm and the leave-page question
  // true (leave) when accepted; prompt the result text, or null.
  [[nodiscard]] bool accepted() const { return m_accepted; }
  [[nodiscard]] std::optional<std::wstring> prompt_result() const {
    return m_accepted ? std::optional<std::wstring>(m_result) : std::nullopt;
  }
  void settle(DialogOutcome outcome) { m_outcome = outcome; }

 private:
  std::wstring m_uri;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND m_kind;
  std::wstring m_message;
  std::wstring m_default_text;
  std::wstring m_result;
  bool m_accepted = false;
  DialogOutcome m_outcome = DialogOutcome::Pending;
};

class FrameCreatedArgs : public StubICoreWebView2FrameCreatedEventArgs {
 public:
  FrameCreatedArgs(Engine& engine, Ref<ICoreWebView2Frame> frame)
      : StubICoreWebView2FrameCreatedEventArgs(engine), m_frame(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override;

 private:
  Ref<ICoreWebView2Frame> m_frame;
};

// ---- The engine's objects ---------------------------------------------

// What the backend passed at environment creation.
struct EnvironmentCreation {
  std::wstring browser_folder;  // "" for none
  std::wstring user_data_folder;
  bool had_options = false;
  std::wstring additional_browser_arguments;
  std::wstring language;
  std::wstring target_compatible_browser_version;
  BOOL allow_single_sign_on = FALSE;
};

class Environment : public StubICoreWebView2Environment14 {
 public:
  Environment(Engine& engine, EnvironmentCreation creation);
  ~Environment() override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
  [[nodiscard]] const EnvironmentCreation& creation() const { return m_creation; }

 private:
  EnvironmentCreation m_creation;
};

class Controller : public StubICoreWebView2Controller4 {
 public:
  Controller(Engine& engine, Environment& environment, HWND parent);
  ~Controller() override;
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override;
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* mode) override;
  HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) override;
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override;

  [[nodiscard]] WebView& webview() const { return *m_webview; }
  [[nodiscard]] Environment& environment() const { return *m_environment; }
  [[nodiscard]] HWND parent() const { return m_parent; }
  [[nodiscard]] RECT bounds() const { return m_bounds; }
  [[nodiscard]] bool visible() const { return m_visible; }
  [[nodiscard]] bool closed() const { return m_closed; }
  [[nodiscard]] std::optional<COREWEBVIEW2_COLOR> background() const { return m_background; }
  [[nodiscard]] int focus_moves() const { return m_focus_moves; }
  // The engine raises this one on the controller.
  HRESULT raise_accelerator_key(/* no arguments modelled */);

 private:
  Ref<Environment> m_environment;
  Ref<WebView> m_webview;
  HWND m_parent;
  RECT m_bounds{0, 0, 0, 0};
  bool m_visible = true;
  bool m_closed = false;
  double m_zoom = 1.0;
  double m_scale = 1.0;
  BOOL m_detect_scale = TRUE;
  COREWEBVIEW2_BOUNDS_MODE m_bounds_mode = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
  BOOL m_external_drop = TRUE;
  std::optional<COREWEBVIEW2_COLOR> m_background;
  int m_focus_moves = 0;
};

class Settings : public StubICoreWebView2Settings9 {
 public:
  explicit Settings(Engine& engine);
#define VELMORIA_STANDIN_BOOL(name)                              \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override;     \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override;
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
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;

  // A setting's value by its name without get_/put_ ("IsStatusBarEnabled").
  [[nodiscard]] BOOL value(const std::string& name) const;
  [[nodiscard]] const std::wstring& user_agent() const { return m_user_agent; }

  static constexpr wchar_t ENGINE_USER_AGENT[] =
      L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      L"Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0";

 private:
  HRESULT get(const char* name, BOOL* value);
  HRESULT put(const char* name, BOOL value);
  std::map<std::string, BOOL> m_values;
  std::wstring m_user_agent = ENGINE_USER_AGENT;
};

// A frame of a page (an iframe), made by the test with WebView::add_frame.
class Frame : public StubICoreWebView2Frame6 {
 public:
  Frame(Engine& engine, WebView& webview, std::wstring name, std::wstring source, std::uint32_t id);
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override;
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* destroyed) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) override;

  // ---- Scripting ----
  // The frame starts to navigate: its own NavigationStarting (and the web
  // view's FrameNavigationStarting); true when the backend cancelled it.
  bool navigate(const std::wstring& uri, bool user_initiated = false);
  // The frame's document posts a message (JSON, or a string): the frame's
  // WebMessageReceived, its source the frame's document.
  HRESULT post_message(const std::wstring& json);
  HRESULT post_string(const std::wstring& text);
  // The frame's document asks for a permission: the frame's event first,
  // then, unless handled, the web view's, as the engine does.
  Ref<PermissionArgs> request_permission(COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated = true);
  // The frame's document calls getDisplayMedia(): the frame's event first,
  // then, unless handled, the web view's; settled once both are done.
  Ref<ScreenCaptureArgs> request_screen_capture();
  // The frame's document calls alert/confirm/prompt (the web view's event).
  Ref<ScriptDialogArgs> script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message = L"",
                                      const std::wstring& default_text = L"");
  // The frame goes away (its Destroyed event).
  void destroy();
  [[nodiscard]] const std::wstring& source() const { return m_source; }
  [[nodiscard]] const std::vector<std::wstring>& posted() const { return m_posted; }
  [[nodiscard]] Ref<ICoreWebView2FrameInfo> info() const;

 private:
  WebView* m_webview;
  std::wstring m_name;
  std::wstring m_source;
  std::uint32_t m_id;
  bool m_destroyed = false;
  std::vector<std::wstring> m_posted;
};

// How a load the engine carries out ends (WebView::load).
struct LoadEnd {
  bool success = true;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
};

class WebView : public StubICoreWebView2_27 {
 public:
  WebView(Engine& engine, Environment& environment, Controller& controller);
  ~WebView() override;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) override;

  // ---- Scripting: the engine's events, raised now ----
  // NavigationStarting for `uri`; the args tell what the backend did.
  Ref<NavigationStartingArgs> raise_navigation_starting(const std::wstring& uri, bool user_initiated = false,
                                                        bool redirected = false);
  Ref<NewWindowArgs> raise_new_window_requested(const std::wstring& uri, bool user_initiated = true,
                                                RequestedFeatures features = {},
                                                const Frame* from_frame = nullptr);
  Ref<PermissionArgs> raise_permission_requested(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind,
                                                 bool user_initiated = true);
  // The top document (at the current source) posts a message: JSON, or a
  // string as the bridge's relay posts its calls.
  HRESULT raise_web_message(const std::wstring& json);
  HRESULT raise_web_string(const std::wstring& text);
  Ref<WebResourceRequestedArgs> raise_web_resource_requested(
      const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  Ref<DownloadStartingArgs> raise_download_starting(const std::wstring& uri, const std::wstring& mime = L"",
                                                    const std::wstring& disposition = L"",
                                                    const std::wstring& result_path = L"");
  HRESULT raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                               COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED);
  HRESULT raise_content_loading(bool error_page = false);
  HRESULT raise_navigation_completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
  Ref<ContextMenuArgs> raise_context_menu_requested(bool editable, bool selection);
  // A server (or proxy) challenges a request that `uri` led to; for a
  // proxy, `uri` is the proxy's address. The outcome is settled once the
  // handlers and their deferrals are done; each dialog shown counts.
  Ref<BasicAuthenticationArgs> raise_basic_authentication_requested(
      const std::wstring& uri, const std::wstring& challenge = L"Basic realm=\"stand-in\"");
  [[nodiscard]] int authentication_dialogs() const { return m_auth_dialogs; }
  // The top document calls getDisplayMedia(); or, with `nested_frame`, a
  // document at that address in a frame nested inside one of the page's
  // iframes: the web view's FrameCreated names only the top page's own
  // iframes, so such a request reaches the web view's event alone.
  Ref<ScreenCaptureArgs> request_screen_capture(const std::wstring& nested_frame = L"");
  // A document of `origin` makes a notification (new Notification(...)).
  Ref<NotificationArgs> raise_notification_received(const std::wstring& origin, const std::wstring& title);
  [[nodiscard]] int engine_notifications() const { return m_engine_notifications; }
  // A document at `uri` asks for a script dialog.
  Ref<ScriptDialogArgs> raise_script_dialog(const std::wstring& uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind,
                                            const std::wstring& message = L"", const std::wstring& default_text = L"");
  [[nodiscard]] int engine_dialogs() const { return m_engine_dialogs; }
  [[nodiscard]] int capture_pickers() const { return m_capture_pickers; }
  HRESULT raise_full_screen_changed(bool full_screen);
  HRESULT raise_window_close_requested();
  // A frame appears in the page (FrameCreated), on `source`.
  Ref<Frame> add_frame(const std::wstring& name, const std::wstring& source);
  // The page itself goes to `uri` (a link, script): the engine's whole load.
  void page_navigates(const std::wstring& uri, bool user_initiated = true);

  // ---- What the backend did ----
  [[nodiscard]] Controller& controller() const { return *m_controller; }
  [[nodiscard]] Environment& environment() const { return *m_environment; }
  [[nodiscard]] Settings& settings() const { return *m_settings; }
  [[nodiscard]] const std::wstring& source() const { return m_source; }
  [[nodiscard]] const std::vector<std::wstring>& navigations() const { return m_navigations; }
  [[nodiscard]] const std::vector<std::wstring>& scripts() const { return m_scripts; }
  [[nodiscard]] const std::vector<std::wstring>& executed_scripts() const { return m_executed; }
  [[nodiscard]] const std::vector<std::wstring>& posted() const { return m_posted; }
  [[nodiscard]] const std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>>& filters() const {
    return m_filters;
  }
  [[nodiscard]] int reloads() const { return m_reloads; }
  // The responses given to the engine's own resource requests, in order.
  [[nodiscard]] const std::vector<Ref<WebResourceRequestedArgs>>& served() const { return m_served; }
  // Whether the engine would open a window of its own for a request
  // (neither a new window given nor the request handled).
  [[nodiscard]] int windows_of_its_own() const { return m_windows_of_its_own; }
  [[nodiscard]] const std::vector<Ref<Frame>>& frames() const { return m_frames; }
  // Whether a resource request for `uri` would reach the backend.
  [[nodiscard]] bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;

  // The engine's whole load of `uri`, step by step through the message
  // loop: NavigationStarting; if not cancelled, the document through the
  // resource filter (or the network); SourceChanged, ContentLoading,
  // DOMContentLoaded and NavigationCompleted.
  void load(const std::wstring& uri, bool user_initiated);
  // For Frame: its events reach the page's web view too.
  friend class Frame;

 private:
  void finish_load(const std::wstring& uri, std::uint64_t id, LoadEnd end, int http_status);
  LoadEnd fetch(const std::wstring& uri, int& http_status, std::function<void(LoadEnd, int)> done);

  Ref<Environment> m_environment;
  Controller* m_controller;  // owns this web view
  Ref<Settings> m_settings;
  std::wstring m_source = L"about:blank";
  std::vector<std::wstring> m_navigations;
  std::vector<std::wstring> m_scripts;
  std::vector<std::wstring> m_executed;
  std::vector<std::wstring> m_posted;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> m_filters;
  std::vector<Ref<WebResourceRequestedArgs>> m_served;
  std::vector<Ref<Frame>> m_frames;
  int m_reloads = 0;
  int m_windows_of_its_own = 0;
  int m_auth_dialogs = 0;
  int m_engine_notifications = 0;
  int m_engine_dialogs = 0;
  int m_capture_pickers = 0;
  // The end of a screen capture request, after every handler.
  void finish_capture(const Ref<ScreenCaptureArgs>& args);
  bool m_full_screen = false;
  BOOL m_muted = FALSE;
  int m_next_script_id = 0;
};

}  // namespace velmoria::test::standin
