// POSIX file handling of the state file. Windows has its own with the same
// contract: window_state_io_win32.cpp.
#include "app/window_state_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace velmoria::app {
namespace {

// A file descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  ~Fd() { reset(); }

  [[nodiscard]] int get() const noexcept { return m_fd; }
  [[nodiscard]] bool valid() const noexcept { return m_fd >= 0; }
  // Closes now; false when close reports an error (a lost write).
  bool reset() noexcept {
    if (m_fd < 0) return true;
    const int rc = ::close(std::exchange(m_fd, -1));
    return rc == 0;
  }

 private:
  int m_fd;
};

ssize_t system_write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int system_fsync(int fd) { return ::fsync(fd); }
int system_rename(const char* from, const char* to) { return ::rename(from, to); }

}  // namespace

FileOps FileOps::system() noexcept { return {&system_write, &system_fsync, &system_rename}; }

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  // O_NONBLOCK: a named pipe (or a device) in the file's place must not hold
  // the start-up in open() waiting for a writer; O_NOFOLLOW: a link in its
  // place is not ours to read through. Either way it is no state file.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > MAX_STATE_FILE_SIZE) return std::nullopt;
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (content.size() + static_cast<std::size_t>(n) > MAX_STATE_FILE_SIZE) return std::nullopt;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

bool ensure_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  return std::filesystem::is_directory(folder, ec);
}

bool replace_file(const std::filesystem::path& path, std::string_view content, const FileOps& ops) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temp = (folder / (path.filename().string() + ".XXXXXX")).string();
  Fd fd(::mkstemp(temp.data()));
  if (!fd.valid()) return false;

  // The new file keeps the permissions of the regular file it replaces, read
  // from that file itself: a link in its place passes on nothing (its
  // target's mode is not ours to copy: a link to /dev/zero would give 0666),
  // and the new file keeps mkstemp's 0600. The rename replaces the link, not
  // its target.
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd.get(), old.st_mode & 07777);

  bool ok = write_all(ops, fd.get(), content) && ops.fsync(fd.get()) == 0;
  ok = fd.reset() && ok;
  if (!ok || ops.rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable. The new content is in place already, so
  // a failure here does not undo the save.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)ops.fsync(dir.get());
  return true;
}

}  // namespace velmoria::app
