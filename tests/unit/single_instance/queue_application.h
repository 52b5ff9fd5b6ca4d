// A minimal application for the single-instance tests: no windows, no
// toolkit; post() queues tasks that the owner runs with run_pending().
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace velmoria::test {

class QueueApplication final : public shell::Application {
 public:
  // `hang`: post() blocks until stop_hanging(), as a stuck receiver would.
  explicit QueueApplication(bool hang = false) : m_hang(hang) {}

  std::shared_ptr<shell::Window> get_window(std::string_view) override { return nullptr; }
  shell::Result<std::shared_ptr<shell::Window>> create_window(shell::WindowAttributes) override {
    return shell::Error{"no windows here"};
  }
  std::vector<std::shared_ptr<shell::Window>> windows() override { return {}; }
  void emit(std::string_view, std::string) override {}
  void listen_any(std::string, shell::EventHandler) override {}
  shell::DeepLink* deep_link() override { return nullptr; }
  shell::Opener* opener() override { return nullptr; }
  void exit(int) override {}
  void set_activation_token(std::string token) override { activation_tokens.push_back(std::move(token)); }
  shell::Status run_after(std::chrono::milliseconds, std::function<void()>) override {
    return shell::Error{"no timers here"};
  }

  void post(std::function<void()> task) override {
    std::unique_lock lock{m_mutex};
    if (m_hang) {
      m_wake.wait(lock, [this] { return !m_hang; });
      return;  // the task is lost, as when the loop has ended
    }
    m_tasks.push_back(std::move(task));
    m_wake.notify_all();
  }

  // Runs the queued tasks, waiting up to `wait` for the first one. Returns
  // how many ran.
  std::size_t run_pending(std::chrono::milliseconds wait = std::chrono::milliseconds{0}) {
    std::deque<std::function<void()>> tasks;
    {
      std::unique_lock lock{m_mutex};
      m_wake.wait_for(lock, wait, [this] { return !m_tasks.empty(); });
      tasks.swap(m_tasks);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }

  // What set_activation_token was given, in order.
  std::vector<std::string> activation_tokens;

  void stop_hanging() {
    std::lock_guard lock{m_mutex};
    m_hang = false;
    m_wake.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  bool m_hang = false;
};

}  // namespace velmoria::test
