// The program's main window on the Win32 backend over the stand-in engine,
// in this process: the shell with the program's context, the deep-link
// component and an opener that only records, and the program's own setup
// routine. The test drives the engine's events and reads what the backend
// and the program did.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callback.h"
#include "shell/builder.h"
#include "shell/win32/shell_app.h"
#include "standin.h"

namespace velmoria::test::standin {

// What the opener component was asked to open.
class RecordingOpener final : public shell::Component, public shell::Opener {
 public:
  explicit RecordingOpener(std::vector<std::string>& opened) : m_opened(opened) {}
  [[nodiscard]] std::string_view name() const override { return "opener"; }
  shell::Status initialize(shell::Application&, const shell::Context&, const std::vector<std::string>&) override {
    return {};
  }
  shell::Status open_url(std::string_view url) override {
    m_opened.emplace_back(url);
    return {};
  }

 private:
  std::vector<std::string>& m_opened;
};

// Standard error into a file while it lives; the text read back after.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // What was written so far (CR LF as LF).
  [[nodiscard]] std::string text() const;

 private:
  std::wstring m_path;
  int m_saved = -1;
};

// Runs the thread's messages (the shell's and the engine's) until `done`
// holds or `limit` has passed; true when it held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds{10});
// Runs the messages for a moment, for what must not happen.
void pump_for(std::chrono::milliseconds time);

class ProgramTest : public ::testing::Test {
 public:
  // The calls of `method` the program made before its configuration ran.
  [[nodiscard]] static int calls_before_configuration(std::string_view method);

 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the shell and runs the setup routine with `argv`; waits until
  // the configuration has had its turn (the start URL navigated, or the
  // setup failure line written).
  void start(std::vector<std::string> argv = {"velmoria.exe"});
  // The same start without the wait: the engine has made nothing yet (its
  // controller arrives from the message loop).
  void begin(std::vector<std::string> argv = {"velmoria.exe"});
  // Closes every window and lets the shell go (a test may start again).
  void stop();
  // The main window's web view in the engine.
  [[nodiscard]] WebView& main_view() const;
  // The main window's current page as the engine reports it loaded.
  void load_in_main(const std::wstring& uri);
  [[nodiscard]] std::shared_ptr<shell::Window> window(std::string_view label) const {
    return m_app->get_window(label);
  }
  [[nodiscard]] shell::Application& app() const { return *m_app; }
  [[nodiscard]] std::string error_output() const { return m_stderr ? m_stderr->text() : std::string{}; }

  std::vector<std::string> opened;  // by the opener component
  shell::Status setup_status;

 private:
  std::unique_ptr<StderrCapture> m_stderr;
  std::unique_ptr<shell::win32::ShellApp> m_app;
};

}  // namespace velmoria::test::standin
