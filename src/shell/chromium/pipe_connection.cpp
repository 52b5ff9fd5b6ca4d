/*
 * Incoming bytes go from on_readable to m_client.feed(), whose handlers may send commands. Those
 * come back through the client's write callback into m_queue, which write_queued() drains in
 * order. End of file or a hard error in either direction leads to ended(), which closes the client
 * before it tells the owner.
 */
#include "shell/chromium/pipe_connection.h"

#include <errno.h>
#include <glib-unix.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

namespace velmoria::shell::chromium {

namespace {
constexpr std::size_t READ_CHUNK = 64 * 1024;
}

PipeConnection::PipeConnection(int to_browser, int from_browser, std::function<void()> on_end)
    : m_to_browser(to_browser),
      m_from_browser(from_browser),
      m_on_end(std::move(on_end)),
      m_client([this](std::string bytes) {
        m_queue.push_back(std::move(bytes));
        write_queued();
      }) {
  m_read_source = g_unix_fd_add(m_from_browser, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                &PipeConnection::on_readable, this);
}

PipeConnection::~PipeConnection() { detach(); }

void PipeConnection::detach() {
  if (m_read_source) g_source_remove(m_read_source);
  if (m_write_source) g_source_remove(m_write_source);
  m_read_source = m_write_source = 0;
}

void PipeConnection::write_queued() {
  while (!m_queue.empty() && !m_ended) {
    const std::string& front = m_queue.front();
    const ssize_t n = write(m_to_browser, front.data() + m_front_written, front.size() - m_front_written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The pipe is full: the message stays queued, and at most one watch waits to resume it.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!m_write_source)
          m_write_source = g_unix_fd_add(m_to_browser, static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP),
                                         &PipeConnection::on_writable, this);
        return;
      }
      ended();
      return;
    }
    // A write may take only part: if 65536 of 100000 bytes go, the next write starts at offset
    // 65536.
    m_front_written += static_cast<std::size_t>(n);
    if (m_front_written == front.size()) {
      m_queue.pop_front();
      m_front_written = 0;
    }
  }
}

void PipeConnection::flush(int ms) {
  while (!m_queue.empty() && !m_ended && ms > 0) {
    // Each round costs 20 ms of the budget however soon poll returns, so flush(500) makes at most
    // 25 rounds.
    pollfd p{m_to_browser, POLLOUT, 0};
    if (poll(&p, 1, 20) > 0) write_queued();
    ms -= 20;
  }
}

void PipeConnection::ended() {
  if (m_ended) return;
  // Set first, so a nested call returns at once.
  m_ended = true;
  m_queue.clear();
  detach();
  m_client.close();
  if (m_on_end) {
    auto on_end = std::move(m_on_end);
    on_end();
  }
}

gboolean PipeConnection::on_readable(gint fd, GIOCondition, gpointer data) {
  auto* self = static_cast<PipeConnection*>(data);
  char buffer[READ_CHUNK];
  // A bounded number of reads per wake-up keeps the loop responsive.
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      self->m_client.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (self->m_ended) return G_SOURCE_REMOVE;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    // Zeroed so that detach() does not remove the source that G_SOURCE_REMOVE ends.
    self->m_read_source = 0;
    self->ended();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

gboolean PipeConnection::on_writable(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<PipeConnection*>(data);
  // Cleared first, so write_queued() can add a new watch if the pipe fills again.
  self->m_write_source = 0;
  self->write_queued();
  return G_SOURCE_REMOVE;
}

}  // namespace velmoria::shell::chromium
