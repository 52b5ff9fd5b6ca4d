/*
 * Runs the program's real main-window start-up inside a test process, over the scripted engine,
 * and lets tests wait on its results. A test calls start() or begin(), which redirect standard
 * error, build the shell with two components and run the program's setup. Nothing then advances
 * unless messages are dispatched, so every wait goes through pump_until(). Results are read from
 * the engine's ordered call records and the captured error text. stop() undoes a start, and
 * TearDown() then checks for leftover engine objects.
 */
#include "program_fixture.h"

#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/access_control.h"
#include "app/built_in_assets.h"
#include "app/configuration.h"
#include "app/main_window.h"
#include "app/trusted_origins.h"
#include "shell/deep_link.h"

namespace velmoria::test::standin {

using namespace std::chrono_literals;

StderrCapture::StderrCapture() {
  wchar_t folder[MAX_PATH];
  wchar_t file[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  // With 0 as the unique number the call also creates the file, so the open below needs no create
  // flag.
  GetTempFileNameW(folder, L"err", 0, file);
  m_path = file;
  std::fflush(stderr);
  m_saved = _dup(_fileno(stderr));
  const int target = _wopen(m_path.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
  _dup2(target, _fileno(stderr));
  // Descriptor 2 now holds its own duplicate, so closing this one leaves the redirection in place.
  _close(target);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  // Flushing first sends buffered text to the file. Restoring the descriptor then closes the
  // file's last handle, which must happen before the delete can succeed.
  _dup2(m_saved, _fileno(stderr));
  _close(m_saved);
  DeleteFileW(m_path.c_str());
}

std::string StderrCapture::text() const {
  std::fflush(stderr);
  std::ifstream in(std::filesystem::path(m_path), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string out;
  for (const char c : bytes.str()) {
    if (c != '\r') out += c;
  }
  return out;
}

// Tests `done` after each message and again once the queue is empty, so a state that the next
// message would change is still seen. The limit is checked only with the queue drained, so even a
// zero limit gets one full pass.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
      if (done()) return true;
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // Wakes on new input or after 10 ms, so conditions that no message announces are still polled.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void pump_for(std::chrono::milliseconds time) { (void)pump_until([] { return false; }, time); }

namespace {

// The program's context for the shell, as its start builds it.
shell::Context program_context() {
  const app::AppConfiguration record = app::make_app_configuration();
  shell::Context context;
  context.product_name = std::string(record.product_name);
  context.version = std::string(record.version);
  context.identifier = std::string(record.identifier);
  context.bridge_global_in_pages = record.bridge_global_in_pages;
  for (std::string_view scheme : record.deep_link_schemes) context.deep_link_schemes.emplace_back(scheme);
  context.asset_scheme = std::string(record.asset_scheme);
  context.asset_host = std::string(record.asset_host);
  context.is_own_page = [](const url::Url& page) { return app::is_trusted_url(page); };
  context.access_check = [](std::string_view command, std::string_view window_label,
                            std::string_view webview_label, const shell::CallContext& call) {
    return app::is_call_allowed(command, window_label, webview_label, call);
  };
  context.serve_asset = [](std::string_view path) {
    app::BuiltInResponse response = app::serve_built_in_asset(path);
    return shell::AssetResponse{std::move(response.body), std::string(response.content_type)};
  };
  for (std::string_view host : app::TRUSTED_HOSTS) context.granted_origins.push_back("https://" + std::string(host));
  return context;
}

constexpr char SPLASH_DONE[] = "engine: navigation completed http://velmoria.localhost/index.html";

}  // namespace

void ProgramTest::SetUp() {
  engine().reset();
  ASSERT_EQ(engine().live_objects(), 0u) << "an earlier test left stand-in objects alive";
}

// Does nothing to the shell if none is running, so TearDown() may follow a test's own stop(). The
// capture goes last, which keeps shutdown output in the file.
void ProgramTest::stop() {
  if (m_app) {
    for (const auto& window : m_app->windows()) (void)window->close();
    pump_until([&] { return m_app->windows().empty(); }, 10s);
    m_app.reset();
  }
  pump_for(50ms);
  m_stderr.reset();
}

void ProgramTest::TearDown() {
  stop();
  // Every reference the backend took is given back.
  EXPECT_EQ(engine().live_objects(), 0u) << [] {
    std::string kinds;
    for (const auto& [kind, count] : engine().live_by_kind()) kinds += kind + " x" + std::to_string(count) + " ";
    return kinds;
  }();
  // The streamed message is evaluated only on failure, so front() is never reached with an empty
  // list.
  EXPECT_TRUE(engine().unimplemented().empty())
      << "the backend called what the stand-in does not model: " << engine().unimplemented().front();
}

// Call stop() before a second begin(): the new capture is built before the old one is destroyed,
// and the old destructor would point standard error away from the new file.
void ProgramTest::begin(std::vector<std::string> argv) {
  m_stderr = std::make_unique<StderrCapture>();
  std::vector<std::unique_ptr<shell::Component>> components;
  components.push_back(shell::make_deep_link_component({}));
  components.push_back(std::make_unique<RecordingOpener>(opened));
  m_app = std::make_unique<shell::win32::ShellApp>(program_context(), std::move(components), nullptr);
  ASSERT_TRUE(m_app->initialize(argv).ok());
  setup_status = app::setup_main_window(*m_app);
  ASSERT_TRUE(setup_status.ok()) << setup_status.error().message;
}

void ProgramTest::start(std::vector<std::string> argv) {
  begin(std::move(argv));
  // A failed ASSERT in begin() returns only from begin(), so it has to be checked here.
  if (::testing::Test::HasFatalFailure()) return;
  // The configuration's turn: after the splash page, the start URL (or the
  // line that says why not).
  const bool configured = pump_until([&] {
    return engine().called("ICoreWebView2::Navigate(https://") ||
           error_output().find("WebView2 setup failed") != std::string::npos;
  });
  ASSERT_TRUE(configured) << "neither the start URL nor a setup failure; standard error: " << error_output();
  pump_until([] { return !engine().has_pending(); }, 2s);
}

WebView& ProgramTest::main_view() const {
  const auto webviews = engine().webviews();
  if (webviews.empty()) throw std::runtime_error("no web view");
  // The list is in creation order and drops released views, so this is the oldest one still alive.
  return *webviews.front();
}

void ProgramTest::load_in_main(const std::wstring& uri) {
  main_view().page_navigates(uri);
  const std::string done = "engine: navigation completed " + utf8(uri);
  ASSERT_TRUE(pump_until([&] { return engine().called(done); })) << utf8(uri);
  pump_until([] { return !engine().has_pending(); }, 1s);
}

int ProgramTest::calls_before_configuration(std::string_view method) {
  int count = 0;
  for (const auto& call : engine().calls()) {
    if (call.rfind(SPLASH_DONE, 0) == 0) return count;
    // The added parenthesis makes the name match whole: "ICoreWebView2::Navigate" does not count
    // "ICoreWebView2::NavigateToString(". Two matching calls before the splash record and one
    // after give 2; without that record all three count.
    if (call.rfind(std::string(method) + "(", 0) == 0) ++count;
  }
  return count;
}

}  // namespace velmoria::test::standin
