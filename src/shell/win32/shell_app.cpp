#include "shell/win32/shell_app.h"

#include <windows.h>

#include <exception>
#include <utility>

#include "shell/win32/engine_runtime.h"

namespace velmoria::shell::win32 {
namespace {

constexpr UINT WM_RUN_POSTED = WM_APP + 1;
constexpr wchar_t MESSAGE_WINDOW_CLASS[] = L"com.velmoria.desktop-loop";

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
      KillTimer(window, wparam);
      if (app != nullptr) app->run_timer(static_cast<std::uintptr_t>(wparam));
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

ShellApp::ShellApp(Context context, std::vector<std::unique_ptr<Component>> components, SetupRoutine setup)
    : m_context(std::move(context)), m_components(std::move(components)), m_setup(std::move(setup)) {
  for (const auto& component : m_components) {
    if (auto* deep_link = dynamic_cast<DeepLink*>(component.get())) m_deep_link = deep_link;
    if (auto* opener = dynamic_cast<Opener*>(component.get())) m_opener = opener;
  }
}

ShellApp::~ShellApp() {
  m_components.clear();
  if (m_message_window != nullptr) DestroyWindow(static_cast<HWND>(m_message_window));
}

Status ShellApp::initialize(const std::vector<std::string>& argv) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &message_window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = MESSAGE_WINDOW_CLASS;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"the event loop could not be made: " + std::to_string(GetLastError())};
  }
  m_message_window = CreateWindowExW(0, MESSAGE_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     instance, this);
  if (m_message_window == nullptr) {
    return Error{"the event loop could not be made: " + std::to_string(GetLastError())};
  }
  for (const auto& component : m_components) {
    if (Status status = component->initialize(*this, m_context, argv); !status) return status;
  }
  return {};
}

std::shared_ptr<Window> ShellApp::get_window(std::string_view) { return nullptr; }

Result<std::shared_ptr<Window>> ShellApp::create_window(WindowAttributes) {
  if (!installed_engine_runtime_version()) {
    show_missing_runtime_dialog();
    return Error{NO_ENGINE_RUNTIME_ERROR};
  }
  return Error{NO_ENGINE_ADAPTER_ERROR};
}

std::vector<std::shared_ptr<Window>> ShellApp::windows() { return {}; }

void ShellApp::emit(std::string_view event, std::string payload_json) {
  post([this, event = std::string(event), payload = std::move(payload_json)] {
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
  if (m_ending) return;
  m_ending = true;
  m_exit_status = status;
  PostQuitMessage(status);
}

void ShellApp::post(std::function<void()> task) {
  {
    std::lock_guard lock{m_mutex};
    m_posted.push_back(std::move(task));
  }
  if (m_message_window != nullptr) PostMessageW(static_cast<HWND>(m_message_window), WM_RUN_POSTED, 0, 0);
}

void ShellApp::run_posted() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock{m_mutex};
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
  auto task = std::move(it->second);
  m_timers.erase(it);
  try {
    task();
  } catch (...) {
  }
}

int ShellApp::run() {
  bool setup_failed = false;
  post([this, &setup_failed] {
    Status status = Error{"no setup routine"};
    try {
      status = m_setup ? m_setup(*this) : Status{};
    } catch (const std::exception& e) {
      status = Error{e.what()};
    } catch (...) {
      status = Error{"the setup routine failed"};
    }
    if (!status) {
      setup_failed = true;
      exit(1);
    } else {
      exit(0);  // no window can be open in this build
    }
  });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  m_timers.clear();
  if (!setup_failed) {
    for (const auto& component : m_components) {
      try {
        component->on_exit(*this);
      } catch (...) {
      }
    }
  }
  return m_exit_status;
}

void ShellBuilder::add_component(std::unique_ptr<Component> component) {
  if (component) m_components.push_back(std::move(component));
}

void ShellBuilder::setup(SetupRoutine routine) { m_setup = std::move(routine); }

Result<std::unique_ptr<RunningApplication>> ShellBuilder::build(Context context, std::vector<std::string> argv) {
  auto app = std::make_unique<ShellApp>(std::move(context), std::move(m_components), std::move(m_setup));
  if (Status status = app->initialize(argv); !status) return status.error();
  return std::unique_ptr<RunningApplication>(std::move(app));
}

}  // namespace velmoria::shell::win32

namespace velmoria::shell {

std::unique_ptr<Builder> make_default_builder() { return std::make_unique<win32::ShellBuilder>(); }

}  // namespace velmoria::shell
