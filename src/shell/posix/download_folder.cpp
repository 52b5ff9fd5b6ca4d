/*
 * Reserves a download's name by creating an empty file in the folder, and strips execute bits from
 * a saved file. Both work on the entry itself and do not follow a link in the last part of the
 * path.
 */
#include "shell/posix/download_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmoria::shell::posix {

namespace {

std::string error_text(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

std::string PosixDownloadFolder::path_of(std::string_view name) const {
  std::string path = m_directory;
  path += '/';
  path += name;
  return path;
}

bool PosixDownloadFolder::has_entry(const std::string& name) {
  struct stat status {};
  // lstat also finds a link whose target is missing, so such a name counts as taken.
  return ::lstat(path_of(name).c_str(), &status) == 0;
}

Result<bool> PosixDownloadFolder::create_new_file(const std::string& name) {
  // O_EXCL makes the check and the creation one step: of two callers racing for a name, one gets
  // false.
  const int fd = ::open(path_of(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return false;
  return Error{error_text("cannot create the download's file", errno)};
}

Result<std::string> reserve_download_file(const std::string& directory, std::string_view name,
                                          std::string_view companion_suffix) {
  PosixDownloadFolder folder(directory);
  Result<std::string> reserved = reserve_download_name(folder, name, companion_suffix);
  if (!reserved) return reserved.error();
  return folder.path_of(reserved.value());
}

Status strip_execute_bits(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error{error_text("cannot open the download's file", errno)};
  struct stat status {};
  Status result;
  if (::fstat(fd, &status) != 0) {
    result = Error{error_text("cannot read the download's mode", errno)};
  } else if (!S_ISREG(status.st_mode)) {
    result = Error{"the download's file is not a regular file"};
  } else if ((status.st_mode & 07111) != 0 && ::fchmod(fd, status.st_mode & 0666) != 0) {
    // Mode 0755 has bits in 07111 and becomes 0644; 0644 has none and is left alone.
    result = Error{error_text("cannot change the download's mode", errno)};
  }
  ::close(fd);
  return result;
}

}  // namespace velmoria::shell::posix
