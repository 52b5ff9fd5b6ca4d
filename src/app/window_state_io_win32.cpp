// Windows file handling of the state file, with the contract of the POSIX
// one (window_state_io.h): the C runtime's descriptors opened by UTF-16 path,
// _commit for the sync, and a rename that replaces the old file
// (std::filesystem::rename does, through the system's move with
// replacement; the C runtime's rename refuses an existing target).
#include "app/window_state_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <share.h>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace velmoria::app {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] int get() const noexcept { return m_fd; }
  [[nodiscard]] bool valid() const noexcept { return m_fd >= 0; }
  bool reset() noexcept {
    if (m_fd < 0) return true;
    return ::_close(std::exchange(m_fd, -1)) == 0;
  }

 private:
  int m_fd;
};

std::filesystem::path from_utf8(const char* text) {
  const std::string_view view(text);
  return std::filesystem::path(std::u8string(view.begin(), view.end()));
}

std::string to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

ssize_t system_write(int fd, const void* data, std::size_t size) {
  const unsigned int chunk = size > 0x40000000U ? 0x40000000U : static_cast<unsigned int>(size);
  return ::_write(fd, data, chunk);
}
int system_fsync(int fd) { return ::_commit(fd); }
// Paths are UTF-8 here, as everywhere in the program.
int system_rename(const char* from, const char* to) {
  std::error_code ec;
  std::filesystem::rename(from_utf8(from), from_utf8(to), ec);
  if (ec) {
    errno = ec.value() == 0 ? EIO : EACCES;
    return -1;
  }
  return 0;
}

// A new file beside `path` that nobody else has: a random suffix, created
// exclusively, a few tries.
Fd create_temporary(const std::filesystem::path& path, std::filesystem::path& temp) {
  std::random_device entropy;
  std::mt19937_64 random(entropy());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFULL));
    temp = path;
    temp += suffix;
    int fd = -1;
    if (::_wsopen_s(&fd, temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _SH_DENYRW, _S_IREAD | _S_IWRITE) == 0) {
      return Fd(fd);
    }
    if (errno != EEXIST) break;
  }
  return Fd();
}

}  // namespace

FileOps FileOps::system() noexcept { return {&system_write, &system_fsync, &system_rename}; }

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  int raw = -1;
  if (::_wsopen_s(&raw, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0) {
    return std::nullopt;
  }
  Fd fd(raw);
  // No state file is this large: refused from its size, never read whole.
  struct _stat64 st{};
  if (::_fstat64(fd.get(), &st) != 0 || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > MAX_STATE_FILE_SIZE) {
    return std::nullopt;
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const int n = ::_read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > MAX_STATE_FILE_SIZE) return std::nullopt;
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
  std::filesystem::path temp;
  Fd fd = create_temporary(path, temp);
  if (!fd.valid()) return false;
  bool ok = write_all(ops, fd.get(), content) && ops.fsync(fd.get()) == 0;
  ok = fd.reset() && ok;
  if (!ok || ops.rename(to_utf8(temp).c_str(), to_utf8(path).c_str()) != 0) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return false;
  }
  // A folder cannot be synced through the C runtime; the rename is the
  // system's own write-through move.
  return true;
}

}  // namespace velmoria::app
