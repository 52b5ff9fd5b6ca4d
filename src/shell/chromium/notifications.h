// The pages' notifications in this engine: the page script of every frame
// (page_notifications.js) hands a notification to the shell, through the
// relay, in place of the engine's own display (which names the engine and
// the page's host); the window shows it through the desktop's notification
// service when the frame that asked, as the browser reports it, holds the
// permission, and the service's answer and the user's click or close go
// back to that frame's notification. A click also raises the shell event
// NOTIFICATION_CLICKED_EVENT with the activation token of the click.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "shell/posix/desktop_notifications.h"

namespace velmoria::shell::chromium {

class ShellApp;

// The page's notification: the relay world's context of the frame that
// showed it, and the id the page script gave it there.
struct PageNotification {
  std::string label;    // the window's
  std::string session;  // the frame's protocol session
  int context_id = 0;   // the relay world's execution context
  std::int64_t id = 0;  // the page script's
};

class PageNotifications {
 public:
  explicit PageNotifications(ShellApp& app);

  // Shows it (the caller has checked that its frame holds the permission).
  void show(PageNotification page, const std::string& title, const std::string& body);
  // The page closed it.
  void close(const PageNotification& page);

 private:
  using Key = posix::DesktopNotifications::Key;
  void deliver(const PageNotification& page, std::string_view type);
  [[nodiscard]] std::map<Key, PageNotification>::iterator find(const PageNotification& page);

  ShellApp& m_app;
  std::map<Key, PageNotification> m_shown;
  posix::DesktopNotifications m_service;
};

}  // namespace velmoria::shell::chromium
