/*
 * Runs the application on one UI thread around a hidden message-only window. Posted tasks and
 * timers reach that window as messages, and its procedure calls back into ShellApp, which also
 * owns the components, the windows and the engine's environment. The builder makes and initialises
 * the app; run() then posts the setup routine and pumps messages until exit() posts WM_QUIT. The
 * environment is made when a window first needs it, by a nested message loop during which tasks
 * and timers are held back. Only the queue of posted tasks is guarded by the mutex; windows,
 * timers and listeners belong to the UI thread.
 */
#include "shell/win32/shell_app.h"

#include <cstdio>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/hresult.h"
#include "shell/lifecycle.h"
#include "shell/win32/bridge_channel.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/engine_runtime.h"
#include "shell/win32/environment_options.h"
#include "shell/win32/shell_window.h"
#include "shell/win32/state_folder.h"

#ifndef VELMORIA_WEBVIEW2_TARGET_VERSION
#define VELMORIA_WEBVIEW2_TARGET_VERSION L""
#endif

namespace velmoria::shell::win32 {
namespace {

// Carries no data: it only says that m_posted may hold tasks.
constexpr UINT WM_RUN_POSTED = WM_APP + 1;
constexpr wchar_t MESSAGE_WINDOW_CLASS[] = L"com.velmoria.desktop-loop";
// Environment creation answers within moments; this bounds a loader that
// never does.
constexpr std::chrono::seconds ENVIRONMENT_WAIT{60};

// The app pointer is stored at WM_CREATE. Messages that come before it find null and go to the
// default procedure.
LRESULT CALLBACK message_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* app = reinterpret_cast<ShellApp*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE:
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams));
      return 0;
    case WM_RUN_POSTED:
      if (app != nullptr) app->run_posted();
      return 0;
    case WM_TIMER:
      // SetTimer repeats until killed, so this makes it fire once. It comes before run_timer,
      // which may set the same id again.
      KillTimer(window, wparam);
      if (app != nullptr) app->run_timer(static_cast<std::uintptr_t>(wparam));
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

std::string code_text(HRESULT hr) {
  return engine::hresult_hex(static_cast<engine::HResult>(hr)) + " " +
         engine::hresult_message(static_cast<engine::HResult>(hr));
}

}  // namespace

// m_dispatcher is built from m_context, so m_context has to be declared before it. When several
// components are a DeepLink or an Opener, the last one is kept.
ShellApp::ShellApp(Context context, std::vector<std::unique_ptr<Component>> components, SetupRoutine setup)
    : m_context(std::move(context)),
      m_components(std::move(components)),
      m_setup(std::move(setup)),
      m_dispatcher(*this, m_context.access_check) {
  for (const auto& component : m_components) {
    if (auto* deep_link = dynamic_cast<DeepLink*>(component.get())) m_deep_link = deep_link;
    if (auto* opener = dynamic_cast<Opener*>(component.get())) m_opener = opener;
  }
}

// The order matters: windows and the environment hold the engine's COM objects, so they go before
// the loader that made them, and COM itself is closed last.
ShellApp::~ShellApp() {
  m_windows.clear();
  m_environment.reset();
  m_components.clear();
  if (m_message_window != nullptr) DestroyWindow(static_cast<HWND>(m_message_window));
  m_loader.reset();
  if (m_com_initialized) CoUninitialize();
}

Status ShellApp::initialize(const std::vector<std::string>& argv) {
  // The engine and the shell's own calls (ShellExecuteW, the task dialog)
  // want a single-threaded apartment on the UI thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // RPC_E_CHANGED_MODE means that the thread already has another apartment model. Work goes on,
  // but that call must not be paired with CoUninitialize, so m_com_initialized stays false.
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return Error{"COM could not be initialised: " + code_text(com)};
  m_com_initialized = SUCCEEDED(com);

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &message_window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = MESSAGE_WINDOW_CLASS;
  // The class outlives a ShellApp, so a second one in the same process finds it registered.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"the event loop could not be made: " + std::to_string(GetLastError())};
  }
  // `this` travels as lpCreateParams to WM_CREATE in the window procedure.
  m_message_window = CreateWindowExW(0, MESSAGE_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     instance, this);
  if (m_message_window == nullptr) {
    return Error{"the event loop could not be made: " + std::to_string(GetLastError())};
  }
  // The message window exists by now, so a component can already post tasks and set timers here.
  // The first failure ends the start.
  for (const auto& component : m_components) {
    if (Status status = component->initialize(*this, m_context, argv); !status) return status;
  }
  return {};
}

// ---- The engine ----------------------------------------------------------------

bool ShellApp::wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // Pumps this thread's messages until done() holds, the time is up or WM_QUIT arrives. The old
  // m_waiting is put back at the end, so a wait inside another does not release the tasks too
  // early.
  const auto until = std::chrono::steady_clock::now() + timeout;
  const bool was_waiting = std::exchange(m_waiting, true);
  bool quit = false;
  WPARAM quit_status = 0;
  while (!done() && !quit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // MWMO_INPUTAVAILABLE also wakes for messages that were seen earlier but left in the queue;
    // without it the wait could sleep on them until the timeout.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quit_status = message.wParam;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  m_waiting = was_waiting;
  // The WM_QUIT taken out above belongs to run(), whose loop would otherwise never end.
  if (quit) PostQuitMessage(static_cast<int>(quit_status));
  // What was posted meanwhile runs from the loop.
  bool posted = false;
  {
    std::lock_guard lock{m_mutex};
    posted = !m_posted.empty();
  }
  // run_posted() returned at once during the wait and its wake-up messages are used up, so a new
  // one is needed.
  if (posted && m_message_window != nullptr) PostMessageW(static_cast<HWND>(m_message_window), WM_RUN_POSTED, 0, 0);
  return done();
}

Status ShellApp::make_environment() {
  auto loaded = EngineLoader::load();
  if (!loaded) return loaded.error();
  m_loader = std::move(loaded).value();

  // The loader's answer says whether a runtime is installed.
  std::wstring version;
  const HRESULT queried = m_loader->available_version(&version);
  if (means_no_runtime(queried, !version.empty())) {
    show_missing_runtime_dialog();
    return Error{NO_ENGINE_RUNTIME_ERROR};
  }
  if (FAILED(queried)) return Error{"the WebView2 runtime could not be queried: " + code_text(queried)};

  // The engine's browsing data: local, never roaming.
  const auto folder = engine_data_folder(m_context.identifier);
  if (!folder) return Error{"the user's local application-data folder is unknown"};

  struct Outcome {
    bool done = false;
    HRESULT result = E_PENDING;
    ComPtr<ICoreWebView2Environment> environment;
  };
  // Shared with the handler, because after a timeout the engine may still call it when this
  // function has long returned.
  auto outcome = std::make_shared<Outcome>();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                              IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [outcome](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        outcome->done = true;
        outcome->result = result;
        // The argument is only lent for the length of the call, so a reference of its own is
        // taken.
        outcome->environment = ComPtr<ICoreWebView2Environment>::retain(environment);
        return S_OK;
      });
  auto options = EnvironmentOptions::make(DEFAULT_BROWSER_ARGUMENTS, VELMORIA_WEBVIEW2_TARGET_VERSION);
  HRESULT hr = m_loader->create_environment(folder->wstring(), options.get(), handler.get());
  if (SUCCEEDED(hr)) {
    if (!wait_for([&outcome] { return outcome->done; }, ENVIRONMENT_WAIT)) {
      return Error{"the WebView2 environment was not made in time"};
    }
    hr = outcome->result;
  }
  // `hr` is the call's own failure or, after the wait, the result given to the handler; both are
  // judged alike.
  if (means_no_runtime(hr)) {
    show_missing_runtime_dialog();
    return Error{NO_ENGINE_RUNTIME_ERROR};
  }
  if (FAILED(hr)) return Error{"the WebView2 environment could not be created: " + code_text(hr)};
  if (!outcome->environment) return Error{"the WebView2 environment could not be created: no environment"};
  m_environment = outcome->environment;
  return {};
}

Status ShellApp::ensure_engine() {
  // Success and failure are both remembered. After a failure later windows get the same error at
  // once, and the dialog about the missing runtime does not come up again.
  if (m_environment) return {};
  if (m_engine_error) return *m_engine_error;
  Status made = make_environment();
  if (!made) m_engine_error = made.error();
  return made;
}

// ---- Windows ---------------------------------------------------------------------

std::shared_ptr<ShellWindow> ShellApp::find_window(std::string_view label) const {
  // A window that has closed but is still listed is passed over, so its label is free for a new
  // one.
  for (const auto& window : m_windows) {
    if (window->label() == label && window->is_open()) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> ShellApp::get_window(std::string_view label) { return find_window(label); }

std::vector<std::shared_ptr<Window>> ShellApp::windows() {
  std::vector<std::shared_ptr<Window>> open;
  for (const auto& window : m_windows) {
    if (window->is_open()) open.push_back(window);
  }
  return open;
}

Result<std::shared_ptr<Window>> ShellApp::create_window(WindowAttributes attributes) {
  if (m_ending) return Error{"the event loop is ending"};
  if (find_window(attributes.label)) return Error{"a window labelled " + attributes.label + " is already open"};
  // Attributes that bring an environment of their own do not need the shared one.
  if (attributes.environment.handle == nullptr) {
    if (Status engine = ensure_engine(); !engine) return engine.error();
  }
  auto created = ShellWindow::create(*this, std::move(attributes));
  if (!created) return created.error();
  std::shared_ptr<ShellWindow> window = std::move(created).value();
  // Listed before the components' steps run, so that get_window() already finds it there.
  m_windows.push_back(window);
  run_window_created_steps(m_components, *this, *window);
  return std::shared_ptr<Window>(window);
}

void ShellApp::window_destroyed(ShellWindow& window) {
  // This may drop the last reference to the window, so `window` must not be used after it.
  std::erase_if(m_windows, [&window](const std::shared_ptr<ShellWindow>& open) { return open.get() == &window; });
  // The last window closed: the loop ends (after the setup, which may not
  // have made its first window yet).
  if (m_windows.empty() && m_setup_done) exit(m_exit_status);
}

void ShellApp::web_view_failed(ShellWindow& window, HRESULT hr) {
  // close() can lead to window_destroyed(), which drops the list's reference; this one keeps an
  // open window alive until the return.
  auto keep = find_window(window.label());
  if (window.is_popup()) {
    // The request was refused; the pop-up goes.
    (void)window.close();
    return;
  }
  // As when the window could not be made at all.
  std::fprintf(stderr, "Failed to setup app: the web view could not be created: %s\n", code_text(hr).c_str());
  std::fflush(stderr);
  m_setup_failed = true;
  // Set here as well because exit() changes nothing once the loop is ending, while run() returns
  // this value. m_setup_failed makes run() leave out the exit steps.
  m_exit_status = 1;
  exit(1);
}

// Parse errors, refused commands and results all come back as reply text with the call's id, so
// the page can match the reply to its call.
std::string ShellApp::handle_bridge_call(const std::string& window_label, std::string_view message,
                                         const CallContext& context) {
  auto parsed = parse_bridge_call(message);
  if (auto* error = std::get_if<BridgeCallError>(&parsed)) return bridge_reply_error(error->id, error->message);
  const BridgeCall& call = std::get<BridgeCall>(parsed);
  // One web view per window: the web view has the window's label.
  const BridgeReply reply = m_dispatcher.dispatch(window_label, window_label, context, call.command, call.args.dump());
  if (!reply.ok) return bridge_reply_error(call.id, reply.json);
  // Parsed without exceptions; a result that is not JSON is sent as null.
  nlohmann::json value = nlohmann::json::parse(reply.json, nullptr, false);
  if (value.is_discarded()) value = nullptr;
  return bridge_reply_value(call.id, value);
}

// ---- Events, tasks, timers ---------------------------------------------------------

void ShellApp::emit(std::string_view event, std::string payload_json) {
  // The handlers run later from the loop, not inside emit(), so the name is copied: the view may
  // not live that long.
  post([this, event = std::string(event), payload = std::move(payload_json)] {
    // Copied first, so that a handler which adds listeners does not change the set being called.
    std::vector<EventHandler> handlers;
    auto [first, last] = m_listeners.equal_range(event);
    for (auto it = first; it != last; ++it) handlers.push_back(it->second);
    for (auto& handler : handlers) {
      try {
        handler(payload);
      } catch (...) {
        // A failing listener changes nothing else.
      }
    }
  });
}

void ShellApp::listen_any(std::string event, EventHandler handler) {
  m_listeners.emplace(std::move(event), std::move(handler));
}

void ShellApp::exit(int status) {
  // The first status wins. PostQuitMessage reaches only the calling thread's queue, so this has to
  // run on the UI thread.
  if (m_ending) return;
  m_ending = true;
  m_exit_status = status;
  PostQuitMessage(status);
}

void ShellApp::post(std::function<void()> task) {
  {
    std::lock_guard lock{m_mutex};
    // The lock is released before the message is posted. One run_posted() takes the whole queue,
    // so later wake-ups may find it empty, which does no harm.
    m_posted.push_back(std::move(task));
  }
  if (m_message_window != nullptr) PostMessageW(static_cast<HWND>(m_message_window), WM_RUN_POSTED, 0, 0);
}

void ShellApp::run_posted() {
  // While the engine is being waited for, the program's own tasks wait too.
  if (m_waiting) return;
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock{m_mutex};
    // The tasks run outside the lock because they may call post() themselves; what they add waits
    // for the next WM_RUN_POSTED.
    tasks.swap(m_posted);
  }
  for (auto& task : tasks) {
    try {
      task();
    } catch (...) {
      // Inside the loop a failure is dropped.
    }
  }
}

Status ShellApp::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (m_ending || m_message_window == nullptr) return Error{"the event loop is ending"};
  // Ids are counted up and not reused, so a late WM_TIMER cannot start another timer's task. The
  // task is stored after SetTimer without a gap, since WM_TIMER is delivered only when this thread
  // pumps messages.
  const std::uintptr_t id = m_next_timer++;
  if (SetTimer(static_cast<HWND>(m_message_window), id, static_cast<UINT>(delay.count()), nullptr) == 0) {
    return Error{"SetTimer failed: " + std::to_string(GetLastError())};
  }
  m_timers.emplace(id, std::move(task));
  return {};
}

void ShellApp::run_timer(std::uintptr_t id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  if (m_waiting) {
    // Again in a moment, once the engine has answered.
    SetTimer(static_cast<HWND>(m_message_window), id, 10, nullptr);
    return;
  }
  // Taken out of the map before it runs, because the task may set timers or pump messages itself.
  auto task = std::move(it->second);
  m_timers.erase(it);
  try {
    task();
  } catch (...) {
  }
}

int ShellApp::run() {
  // Posted rather than called, so that setup runs inside the loop. m_setup_done is set only
  // afterwards: a window that closes during setup does not end the loop, and the check for no open
  // windows covers that case.
  post([this] {
    const Status status = run_setup_routine(m_setup, *this);
    m_setup_done = true;
    if (!status) {
      m_setup_failed = true;
      exit(1);
    } else if (windows().empty()) {
      exit(0);  // nothing is open, so nothing can close
    }
  });
  MSG message;
  // WM_QUIT gives 0 and an error -1; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  m_timers.clear();
  if (!m_setup_failed) run_exit_steps(m_components, *this);
  // Windows still open go now, with their web views.
  auto open = std::move(m_windows);
  m_windows.clear();
  open.clear();
  return m_exit_status;
}

void ShellBuilder::add_component(std::unique_ptr<Component> component) {
  if (component) m_components.push_back(std::move(component));
}

void ShellBuilder::setup(SetupRoutine routine) { m_setup = std::move(routine); }

Result<std::unique_ptr<RunningApplication>> ShellBuilder::build(Context context, std::vector<std::string> argv) {
  // Components and setup are moved out, so a builder builds one application. If initialize()
  // fails, the destructor undoes what was done so far.
  auto app = std::make_unique<ShellApp>(std::move(context), std::move(m_components), std::move(m_setup));
  if (Status status = app->initialize(argv); !status) return status.error();
  return std::unique_ptr<RunningApplication>(std::move(app));
}

}  // namespace velmoria::shell::win32

namespace velmoria::shell {

std::unique_ptr<Builder> make_default_builder() { return std::make_unique<win32::ShellBuilder>(); }

}  // namespace velmoria::shell
