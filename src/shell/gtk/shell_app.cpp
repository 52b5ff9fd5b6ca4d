#include "shell/gtk/shell_app.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <signal.h>

#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/bridge_channel.h"
#include "shell/gtk/rendering_path.h"
#include "shell/display_error.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/shell_window.h"
#include "shell/gtk/window_icon.h"
#include "shell/lifecycle.h"

namespace velmoria::shell::gtk {

namespace {

template <class T>
T* find_component(const std::vector<std::unique_ptr<Component>>& components) {
  for (const auto& component : components) {
    if (auto* found = dynamic_cast<T*>(component.get())) return found;
  }
  return nullptr;
}

Status initialize_component(Component& component, Application& app, const Context& context,
                            const std::vector<std::string>& argv) {
  try {
    return component.initialize(app, context, argv);
  } catch (const std::exception& e) {
    return Error{std::string(component.name()) + ": " + e.what()};
  } catch (...) {
    return Error{std::string(component.name()) + ": initialisation failed"};
  }
}

// The web process extension lies in "web-extension" beside the module that
// holds this code (the client module, in the build tree and installed).
std::string web_extension_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&web_extension_folder), &info) == 0 || !info.dli_fname) return {};
  GCharPtr folder{g_path_get_dirname(info.dli_fname)};
  GCharPtr path{g_build_filename(folder.get(), "web-extension", nullptr)};
  return path ? path.get() : "";
}

}  // namespace

ShellApp::ShellApp(Context context, std::vector<std::unique_ptr<Component>> components, SetupRoutine setup)
    : m_context(std::move(context)),
      m_components(std::move(components)),
      m_setup(std::move(setup)),
      m_deep_link(find_component<DeepLink>(m_components)),
      m_opener(find_component<Opener>(m_components)),
      m_dispatcher(*this, m_context.access_check),
      m_notifications(std::make_unique<DesktopNotifications>(*this)) {}

ShellApp::~ShellApp() {
  for (guint source : m_signal_sources) g_source_remove(source);
  m_signal_sources.clear();
  m_ending = true;
  remove_timers();
  m_notifications.reset();
  auto windows = std::move(m_windows);
  m_windows.clear();
  windows.clear();  // each window destroys its GtkWindow
  {
    std::lock_guard lock(m_tasks_mutex);
    m_tasks.clear();
    if (m_tasks_source) g_source_remove(m_tasks_source);
    m_tasks_source = 0;
  }
  m_web_context.reset();
  if (m_loop) g_main_loop_unref(m_loop);
}

Status ShellApp::initialize_first_component(const std::vector<std::string>& argv) {
  if (m_components.empty()) return {};
  return initialize_component(*m_components.front(), *this, m_context, argv);
}

Status ShellApp::start_toolkit() {
  // Before the toolkit and the engine read the environment.
  (void)choose_rendering_path();
  if (!gtk_init_check(nullptr, nullptr)) return Error{display_failure_message(display_environment())};
  m_loop = g_main_loop_new(nullptr, FALSE);
  // A context of the application's own: its built-in page scheme and its
  // web views live and end with it.
  m_web_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  // Every web process of the context loads the shell's extension, which
  // keeps pages that are not the program's own away from permissions and
  // tells the windows about their sub-frames.
  if (const std::string folder = web_extension_folder();
      !folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
    webkit_web_context_set_web_extensions_directory(m_web_context.get(), folder.c_str());
  if (m_context.serve_asset) register_asset_scheme(m_web_context.get(), m_context);
  // The granted origins hold the notification permission from the start:
  // a page there need not ask (and cannot be refused for lack of a click).
  g_signal_connect(m_web_context.get(), "initialize-notification-permissions",
                   G_CALLBACK(+[](WebKitWebContext* web_context, gpointer data) {
                     const auto* self = static_cast<ShellApp*>(data);
                     GList* allowed = nullptr;
                     for (const std::string& origin : self->m_context.granted_origins) {
                       if (WebKitSecurityOrigin* o = webkit_security_origin_new_for_uri(origin.c_str()))
                         allowed = g_list_prepend(allowed, o);
                     }
                     webkit_web_context_initialize_notification_permissions(web_context, allowed, nullptr);
                     g_list_free_full(allowed, [](gpointer o) {
                       webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(o));
                     });
                   }),
                   this);
  // Every download of the context is decided by the window that started it.
  watch_downloads(m_web_context.get(), *this);
  // Starts the network process and the service host's name lookup while the
  // first window and its splash page are being made.
  for (const std::string& host : m_context.warm_up_hosts)
    webkit_web_context_prefetch_dns(m_web_context.get(), host.c_str());
  set_default_window_icon(m_context);
  m_toolkit_started = true;
  return {};
}

Status ShellApp::initialize_other_components(const std::vector<std::string>& argv) {
  for (std::size_t i = 1; i < m_components.size(); ++i) {
    if (Status status = initialize_component(*m_components[i], *this, m_context, argv); !status)
      return status;
  }
  return {};
}

std::shared_ptr<ShellWindow> ShellApp::find_window(std::string_view label) const {
  for (const auto& window : m_windows) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::shared_ptr<ShellWindow> ShellApp::find_window_for_view(WebKitWebView* view) const {
  if (!view) return nullptr;
  for (const auto& window : m_windows) {
    if (window->web_view() == view) return window;
  }
  return nullptr;
}

std::shared_ptr<Window> ShellApp::get_window(std::string_view label) { return find_window(label); }

Result<std::shared_ptr<Window>> ShellApp::create_window(WindowAttributes attributes) {
  if (!m_toolkit_started) return Error{"the toolkit is not running"};
  if (m_ending) return Error{"the application is ending"};
  if (attributes.label.empty()) return Error{"a window needs a label"};
  if (find_window(attributes.label)) return Error{"a window labelled " + attributes.label + " already exists"};
  auto created = ShellWindow::create(*this, std::move(attributes));
  if (!created) return created.error();
  std::shared_ptr<ShellWindow> window = created.value();
  m_windows.push_back(window);
  run_window_created_steps(m_components, *this, *window);
  window->show_initially();
  return std::shared_ptr<Window>(window);
}

std::vector<std::shared_ptr<Window>> ShellApp::windows() {
  return {m_windows.begin(), m_windows.end()};
}

void ShellApp::emit(std::string_view event, std::string payload_json) {
  // An event reaches the listeners registered when it was raised, not those
  // that subscribe before it is delivered: a link accepted at start-up must
  // not reach the setup routine's listener (it arrives as the start URL).
  auto found = m_listeners.find(event);
  if (found == m_listeners.end()) return;
  post([listeners = found->second, payload = std::move(payload_json)]() {
    for (const auto& listener : listeners) {
      try {
        listener(payload);
      } catch (...) {
        // A listener's failure is its own.
      }
    }
  });
}

void ShellApp::listen_any(std::string event, EventHandler handler) {
  if (handler) m_listeners[std::move(event)].push_back(std::move(handler));
}

DeepLink* ShellApp::deep_link() { return m_deep_link; }
Opener* ShellApp::opener() { return m_opener; }

void ShellApp::exit(int status) { quit(status); }

void ShellApp::quit(int status) {
  m_exit_status = status;
  m_ending = true;
  if (m_loop) g_main_loop_quit(m_loop);
}

void ShellApp::post(std::function<void()> task) {
  if (!task) return;
  std::lock_guard lock(m_tasks_mutex);
  m_tasks.push_back(std::move(task));
  if (m_tasks_source == 0) {
    m_tasks_source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          static_cast<ShellApp*>(data)->run_tasks();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
}

Status ShellApp::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!task) return Error{"no task to run"};
  if (!m_toolkit_started || m_ending) return Error{"the application is ending"};
  const auto count = delay.count();
  const guint interval = count <= 0 ? 0u
                         : static_cast<unsigned long long>(count) > G_MAXUINT
                             ? G_MAXUINT
                             : static_cast<guint>(count);
  auto timer = std::make_unique<Timer>();
  timer->app = this;
  timer->task = std::move(task);
  Timer* raw = timer.get();
  raw->source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, interval,
      +[](gpointer data) -> gboolean {
        auto* due = static_cast<Timer*>(data);
        ShellApp* app = due->app;
        std::function<void()> run = std::move(due->task);
        app->m_timers.erase(due->source);  // `due` is gone from here on
        try {
          run();
        } catch (...) {
          // Dropped: the loop goes on.
        }
        return G_SOURCE_REMOVE;
      },
      raw, nullptr);
  m_timers.emplace(raw->source, std::move(timer));
  return {};
}

void ShellApp::remove_timers() {
  for (const auto& [source, timer] : m_timers) g_source_remove(source);
  m_timers.clear();
}

void ShellApp::run_tasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(m_tasks_mutex);
    tasks.swap(m_tasks);
    m_tasks_source = 0;
  }
  for (auto& task : tasks) {
    try {
      task();
    } catch (...) {
      // Dropped: the loop goes on.
    }
  }
}

void ShellApp::close_all_windows() {
  if (m_windows.empty()) {
    quit(m_exit_status);
    return;
  }
  const auto windows = m_windows;
  for (const auto& window : windows) (void)window->close();
}

void ShellApp::window_destroyed(ShellWindow& window) {
  for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
    if (it->get() == &window) {
      m_windows.erase(it);
      break;
    }
  }
  if (m_windows.empty() && m_setup_done && !m_ending) quit(0);
}

std::string ShellApp::handle_bridge_message(const std::string& window_label, std::string_view message,
                                            std::string_view top_page_uri) {
  auto parsed = parse_relayed_call(message);
  if (auto* error = std::get_if<RelayParseError>(&parsed)) return bridge_reply_error(error->id, error->message);
  const RelayedCall& call = std::get<RelayedCall>(parsed);
  const CallContext context = call_context_for_call(call, top_page_uri, m_context);
  // One web view per window: the web view has the window's label. A frame of
  // a pop-up that came in on this window's channel is not this window's: it
  // calls with no label, which no grant names, so every command is refused.
  const std::string caller = call.opened_window ? std::string() : window_label;
  const BridgeReply reply =
      call.args_fault != JsonFault::None
          ? m_dispatcher.refuse_arguments(caller, caller, context, call.command, call.args_fault)
          : m_dispatcher.dispatch(caller, caller, context, call.command, call.args.dump());
  if (!reply.ok) return bridge_reply_error(call.id, reply.json);
  nlohmann::json value = nlohmann::json::parse(reply.json, nullptr, false);
  if (value.is_discarded()) value = nullptr;
  return bridge_reply_value(call.id, value);
}

int ShellApp::run() {
  if (!m_toolkit_started || !m_loop) return 1;
  if (!m_ending) {
    auto on_signal = +[](gpointer data) -> gboolean {
      auto* self = static_cast<ShellApp*>(data);
      // The first signal closes every window the orderly way; a second one
      // ends the loop at once.
      if (self->m_signalled)
        self->quit(self->m_exit_status);
      else
        self->close_all_windows();
      self->m_signalled = true;
      return G_SOURCE_CONTINUE;
    };
    m_signal_sources.push_back(g_unix_signal_add(SIGTERM, on_signal, this));
    m_signal_sources.push_back(g_unix_signal_add(SIGINT, on_signal, this));

    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<ShellApp*>(data);
          self->m_setup_done = true;
          const Status status = run_setup_routine(self->m_setup, *self);
          if (!status) {
            self->m_setup_failed = true;
            self->quit(1);
          } else if (self->m_windows.empty() && !self->m_ending) {
            self->quit(0);
          }
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(m_loop);
  }
  for (guint source : m_signal_sources) g_source_remove(source);
  m_signal_sources.clear();
  // Work set for later does not outlive the loop.
  remove_timers();

  if (!m_setup_failed) run_exit_steps(m_components, *this);
  m_ending = true;
  auto windows = std::move(m_windows);
  m_windows.clear();
  windows.clear();
  return m_exit_status;
}

void ShellBuilder::add_component(std::unique_ptr<Component> component) {
  if (component) m_components.push_back(std::move(component));
}

void ShellBuilder::setup(SetupRoutine routine) { m_setup = std::move(routine); }

Result<std::unique_ptr<RunningApplication>> ShellBuilder::build(Context context,
                                                                std::vector<std::string> argv) {
  auto app = std::make_unique<ShellApp>(std::move(context), std::move(m_components), std::move(m_setup));
  // A second copy ends inside the first component, before any display work.
  if (Status status = app->initialize_first_component(argv); !status) return status.error();
  if (Status status = app->start_toolkit(); !status) return status.error();
  if (Status status = app->initialize_other_components(argv); !status) return status.error();
  return std::unique_ptr<RunningApplication>(std::move(app));
}

}  // namespace velmoria::shell::gtk

namespace velmoria::shell::gtk {

// The builder of this backend (the WebKitGTK client module's default one,
// default_builder.cpp; tests make it directly).
std::unique_ptr<Builder> make_gtk_builder() { return std::make_unique<ShellBuilder>(); }

}  // namespace velmoria::shell::gtk
