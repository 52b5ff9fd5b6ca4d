// The Window of the Win32 backend: the window operations of the shell
// interface over a NativeWindow. The web view is the engine adapter's, which
// this build does not have: navigate and with_webview fail with that error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "shell/win32/native_window.h"

namespace velmoria::shell::win32 {

class ShellWindow final : public Window {
 public:
  [[nodiscard]] static Result<std::unique_ptr<ShellWindow>> create(const WindowAttributes& attributes);

  [[nodiscard]] const std::string& label() const override { return m_label; }
  Status close() override;
  Status set_decorations(bool decorations) override;
  Status unminimize() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status set_fullscreen(bool fullscreen) override;
  Status set_title(std::string_view title) override;
  Status start_dragging() override;
  [[nodiscard]] Result<PhysicalSize> inner_size() override;
  [[nodiscard]] Result<PhysicalPosition> outer_position() override;
  [[nodiscard]] Result<bool> is_maximized() override;
  [[nodiscard]] Result<bool> is_minimized() override;
  [[nodiscard]] Result<bool> is_fullscreen() override;
  [[nodiscard]] Result<bool> is_decorated() override;
  [[nodiscard]] Result<bool> is_visible() override;
  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize inner_size) override;
  [[nodiscard]] Result<std::vector<Monitor>> available_monitors() override;
  Status navigate(const url::Url& target) override;
  Status with_webview(std::function<void(engine::Controller&)> routine) override;
  void on_window_event(WindowEventHandler handler) override;

  [[nodiscard]] NativeWindow& native() { return *m_native; }

 private:
  ShellWindow(std::string label, std::unique_ptr<NativeWindow> native)
      : m_label(std::move(label)), m_native(std::move(native)) {}
  void* hwnd() const { return m_native->handle(); }

  std::string m_label;
  std::unique_ptr<NativeWindow> m_native;
  std::vector<WindowEventHandler> m_handlers;
  // Full screen: the style and place to go back to.
  bool m_fullscreen = false;
  std::uintptr_t m_saved_style = 0;
  int m_saved_rect[4] = {0, 0, 0, 0};
  bool m_saved_maximized = false;
};

}  // namespace velmoria::shell::win32
