// The protocol client on the browser's pipe, driven by the GLib main loop:
// what the browser writes is fed to the client as it comes, what the client
// sends is written without blocking (queued while the pipe is full).
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "shell/chromium/protocol_client.h"

namespace velmoria::shell::chromium {

class PipeConnection {
 public:
  // Takes no ownership of the descriptors (BrowserProcess owns them); they
  // must be non-blocking. `on_end` runs once when the browser's side ends.
  PipeConnection(int to_browser, int from_browser, std::function<void()> on_end);
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  [[nodiscard]] ProtocolClient& client() { return m_client; }
  // Writes what is queued, blocking up to `ms` (on the way out).
  void flush(int ms);
  // Stops watching the descriptors (before they are closed).
  void detach();

 private:
  void write_queued();
  void ended();
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer data);
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer data);

  int m_to_browser;
  int m_from_browser;
  std::function<void()> m_on_end;
  ProtocolClient m_client;
  std::deque<std::string> m_queue;
  std::size_t m_front_written = 0;
  guint m_read_source = 0;
  guint m_write_source = 0;
  bool m_ended = false;
};

}  // namespace velmoria::shell::chromium
