// The "window-state" component: loads when installed, restores and follows
// every window the shell creates, saves on the way out.
#include <memory>
#include <string>
#include <string_view>

#include "app/window_state.h"
#include "app/window_state_folder.h"

namespace velmoria::app {
namespace {

class WindowStateComponent final : public shell::Component {
 public:
  WindowStateComponent(std::uint32_t tracking, std::optional<std::filesystem::path> file, FileOps ops)
      : m_tracking(tracking), m_states(std::make_shared<WindowStates>(std::move(file), ops)) {}

  [[nodiscard]] std::string_view name() const override { return "window-state"; }

  shell::Status initialize(shell::Application& /*app*/, const shell::Context& /*context*/,
                           const std::vector<std::string>& /*argv*/) override {
    m_states->load_window_states();
    return {};
  }

  void on_window_created(shell::Application& /*app*/, shell::Window& window) override {
    m_states->restore_window_state(window, m_tracking);
    // The handler may outlive this component in the shell's teardown; it
    // keeps the shared state alive on its own.
    window.on_window_event([states = m_states, tracking = m_tracking](
                               shell::Window& w, const shell::WindowEvent& event) {
      states->on_window_event(w, event, tracking);
    });
  }

  void on_exit(shell::Application& app) override { m_states->save_window_states(app, m_tracking); }

 private:
  std::uint32_t m_tracking;
  std::shared_ptr<WindowStates> m_states;
};

}  // namespace

std::unique_ptr<shell::Component> make_window_state_component(std::uint32_t tracking,
                                                              std::string file_name) {
  std::optional<std::filesystem::path> file;
  if (auto folder = window_state_folder()) file = *folder / file_name;
  return std::make_unique<WindowStateComponent>(tracking, std::move(file), FileOps::system());
}

std::unique_ptr<shell::Component> make_window_state_component(std::uint32_t tracking,
                                                              std::string file_name,
                                                              std::filesystem::path folder,
                                                              FileOps ops) {
  return std::make_unique<WindowStateComponent>(tracking, std::move(folder) / file_name, ops);
}

}  // namespace velmoria::app
