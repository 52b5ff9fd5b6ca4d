// The rest of the start, in the client module: the window shell put
// together with its components, the setup routine and the configuration
// record, and its event loop run.
#include "app/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/access_control.h"
#ifdef VELMORIA_HAVE_BUILT_IN_PAGES
#include "app/built_in_assets.h"
#endif
#include "app/client_module.h"
#include "app/configuration.h"
#include "app/main_window.h"
#include "app/second_instance.h"
#include "app/trusted_origins.h"
#include "app/window_state.h"
#include "app/window_state_record.h"
#include "shell/builder.h"
#include "shell/deep_link.h"
#include "shell/single_instance.h"

namespace velmoria::app {

#ifdef VELMORIA_HAVE_ICON_PNG
extern const std::string_view WINDOW_ICON_PNG;
#endif

namespace {

constexpr int CONFIGURATION_FAILED_STATUS = 101;
constexpr int FAILURE_STATUS = 1;

// What the configuration thread builds: the record, with the access tables
// and the built-in pages checked as present.
struct ConfigurationJob {
  std::optional<AppConfiguration> record;
};

void build_configuration(ConfigurationJob& job) {
  AppConfiguration record = make_app_configuration();
  // The access tables are built once, here, off the UI thread.
  if (ALLOWED_COMMANDS().empty()) throw std::runtime_error("no access tables");
#ifdef VELMORIA_HAVE_BUILT_IN_PAGES
  if (BUILT_IN_ASSETS.empty()) throw std::runtime_error("no built-in pages");
#endif
  job.record = record;
}

void* configuration_thread(void* data) {
  auto* job = static_cast<ConfigurationJob*>(data);
  try {
    build_configuration(*job);
  } catch (...) {
    job->record.reset();
  }
  return nullptr;
}

// Builds the record on a thread with an 8 MiB stack and waits for it. On
// failure the process ends here with its line on standard error.
std::optional<AppConfiguration> configuration_on_its_thread(int& status) {
  ConfigurationJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK_SIZE);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attributes, configuration_thread, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    status = FAILURE_STATUS;
    return std::nullopt;
  }
  pthread_join(thread, nullptr);
  if (!job.record) {
    std::fprintf(stderr, "building the application configuration failed\n");
    status = CONFIGURATION_FAILED_STATUS;
    return std::nullopt;
  }
  return job.record;
}

shell::Context shell_context(const AppConfiguration& record) {
  shell::Context context;
  context.product_name = std::string(record.product_name);
  context.version = std::string(record.version);
  context.identifier = std::string(record.identifier);
  context.bridge_global_in_pages = record.bridge_global_in_pages;
  for (std::string_view scheme : record.deep_link_schemes) context.deep_link_schemes.emplace_back(scheme);
  context.asset_scheme = std::string(record.asset_scheme);
  context.asset_host = std::string(record.asset_host);
  context.is_own_page = [](const url::Url& page) { return is_trusted_url(page); };
  context.access_check = [](std::string_view command, std::string_view window_label,
                            std::string_view webview_label, const shell::CallContext& call) {
    return is_call_allowed(command, window_label, webview_label, call);
  };
#ifdef VELMORIA_HAVE_BUILT_IN_PAGES
  context.serve_asset = [](std::string_view path) {
    BuiltInResponse response = serve_built_in_asset(path);
    return shell::AssetResponse{std::move(response.body), std::string(response.content_type)};
  };
#endif
#ifdef VELMORIA_HAVE_ICON_PNG
  context.window_icon_png = std::string(WINDOW_ICON_PNG);
#endif
  // The service's apex host: its lookup starts while the splash shows.
  context.warm_up_hosts.emplace_back(TRUSTED_HOSTS.front());
  // The service's pages need not ask for notifications or the screen wake
  // lock (they are granted every permission).
  for (std::string_view host : TRUSTED_HOSTS) context.granted_origins.push_back("https://" + std::string(host));
  context.desktop_entry = std::string(PACKAGE_NAME);
  return context;
}

// The start after the front's single-instance check: `start` carries the
// command line and the lock the front took.
int run_client(ClientStart& start) {
  std::unique_ptr<shell::Builder> builder = shell::make_default_builder();
  builder->add_component(shell::make_single_instance_component(
      std::move(start.lock),
      [](shell::Application& app, std::vector<std::string> args, std::string cwd) {
        on_second_instance(app, args, cwd);
      }));
  // Its schemes come from the configuration record (the shell context).
  builder->add_component(shell::make_deep_link_component({}));
  builder->add_component(shell::make_opener_component());
  builder->add_component(
      make_window_state_component(WINDOW_STATE_TRACKING, std::string(WINDOW_STATE_FILE_NAME)));
  builder->setup([](shell::Application& app) -> shell::Status {
    shell::Status status = setup_main_window(app);
    if (!status) std::fprintf(stderr, "Failed to setup app: %s\n", status.error().message.c_str());
    return status;
  });

  int status = 0;
  const std::optional<AppConfiguration> record = configuration_on_its_thread(status);
  if (!record) return status;

  auto built = builder->build(shell_context(*record), std::move(start.argv));
  if (!built) {
    std::fprintf(stderr, "error while running Velmoria: %s\n", built.error().message.c_str());
    return FAILURE_STATUS;
  }
  return built.value()->run();
}

}  // namespace
}  // namespace velmoria::app

// The module's entry, looked up by name by the front.
extern "C" __attribute__((visibility("default"))) int velmoria_client_run_1(
    velmoria::app::ClientStart& start) noexcept {
  static_assert(velmoria::app::CLIENT_MODULE_INTERFACE == 1 &&
                    std::string_view{velmoria::app::CLIENT_ENTRY_SYMBOL} == "velmoria_client_run_1",
                "the entry's name follows the interface (CLIENT_ENTRY_SYMBOL)");
  try {
    return velmoria::app::run_client(start);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Velmoria: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error while running Velmoria: start-up failed\n");
  }
  return 1;
}
