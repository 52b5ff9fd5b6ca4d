#include "app/window_state_io.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#ifdef __linux__
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"

namespace velmoria::app {
namespace {

using testing_support::entry_count;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

// Fault injection: how many write calls succeed (each writing at most
// `chunk` bytes) before the next one fails.
int g_writes_left = 0;
std::size_t g_chunk = 0;

ssize_t failing_write(int fd, const void* data, std::size_t size) {
  if (g_writes_left-- <= 0) {
    errno = EIO;
    return -1;
  }
  return ::write(fd, data, std::min(size, g_chunk));
}
ssize_t zero_write(int, const void*, std::size_t) { return 0; }
int failing_fsync(int) {
  errno = EIO;
  return -1;
}
int failing_rename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

const std::string OLD = "{\"old\": \"content that must survive\"}";
const std::string NEW(100000, 'n');

struct Fault {
  const char* name;
  FileOps ops;
  int writes_before_failure;
};

class FailedReplace : public testing::TestWithParam<Fault> {};

TEST_P(FailedReplace, LeavesTheOldFileByteForByteAndNoTemporary) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  write_file(file, OLD);
  g_writes_left = GetParam().writes_before_failure;
  g_chunk = 4096;
  EXPECT_FALSE(replace_file(file, NEW, GetParam().ops));
  EXPECT_EQ(read_file(file), OLD);
  EXPECT_EQ(entry_count(folder.path()), 1u);
}

const FileOps REAL = FileOps::system();

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedReplace,
    testing::Values(Fault{"first_write_fails", {&failing_write, REAL.fsync, REAL.rename}, 0},
                    Fault{"write_fails_midway", {&failing_write, REAL.fsync, REAL.rename}, 3},
                    Fault{"write_makes_no_progress", {&zero_write, REAL.fsync, REAL.rename}, 0},
                    Fault{"fsync_fails", {REAL.write, &failing_fsync, REAL.rename}, 0},
                    Fault{"rename_fails", {REAL.write, REAL.fsync, &failing_rename}, 0}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST(ReplaceFile, ShortWritesStillWriteEverything) {
  TempFolder folder;
  const auto file = folder.path() / "state.json";
  write_file(file, OLD);
  g_writes_left = 1000000;
  g_chunk = 777;
  ASSERT_TRUE(replace_file(file, NEW, {&failing_write, REAL.fsync, REAL.rename}));
  EXPECT_EQ(read_file(file), NEW);
  EXPECT_EQ(entry_count(folder.path()), 1u);
}

TEST(ReplaceFile, CreatesAMissingFileAndKeepsTheOldMode) {
  TempFolder folder;
  const auto fresh = folder.path() / "fresh.json";
  ASSERT_TRUE(replace_file(fresh, "{}"));
  EXPECT_EQ(read_file(fresh), "{}");

#ifdef _WIN32
  // Windows has no POSIX mode bits to keep (only a read-only attribute,
  // which a state file never has).
  GTEST_SKIP() << "no POSIX file modes on Windows";
#endif
  const auto shared = folder.path() / "shared.json";
  write_file(shared, OLD);
  std::filesystem::permissions(shared, std::filesystem::perms(0640));
  ASSERT_TRUE(replace_file(shared, "{}"));
  EXPECT_EQ(std::filesystem::status(shared).permissions(), std::filesystem::perms(0640));
}

TEST(ReplaceFile, FailsInAFolderThatDoesNotExist) {
  TempFolder folder;
  EXPECT_FALSE(replace_file(folder.path() / "missing" / "state.json", "{}"));
}

TEST(ReadWholeFile, ReadsBytesAndRefusesWhatIsNoRegularFile) {
  TempFolder folder;
  const auto file = folder.path() / "f";
  const std::string bytes("a\0b\xff", 4);
  write_file(file, bytes);
  EXPECT_EQ(read_whole_file(file), bytes);
  EXPECT_EQ(read_whole_file(folder.path() / "missing"), std::nullopt);
  EXPECT_EQ(read_whole_file(folder.path()), std::nullopt);
}

#ifndef _WIN32  // named pipes and symbolic links as POSIX makes them
// A named pipe in the file's place: refused at once. Opened for reading
// without O_NONBLOCK, open() would wait for a writer and this test would
// never end.
TEST(ReadWholeFile, RefusesANamedPipeWithoutWaitingForAWriter) {
  TempFolder folder;
  const auto pipe = folder.path() / ".window-state.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(read_whole_file(pipe), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// A symbolic link in the file's place is not read through, not even to a
// good file.
TEST(ReadWholeFile, RefusesASymbolicLink) {
  TempFolder folder;
  const auto target = folder.path() / "elsewhere.json";
  write_file(target, "{}");
  const auto link = folder.path() / ".window-state.json";
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(read_whole_file(link), std::nullopt);
  EXPECT_EQ(read_whole_file(target), "{}");
}

#endif

// A file larger than any state file: refused from its size, not read (a
// 1 GiB sparse file would otherwise take 1 GiB of memory). The largest
// allowed size is still read whole.
TEST(ReadWholeFile, RefusesAFileLargerThanTheLimitWithoutReadingIt) {
  TempFolder folder;
  const auto huge = folder.path() / "huge.json";
  write_file(huge, "{}");
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
  EXPECT_EQ(read_whole_file(huge), std::nullopt);

  const auto limit = folder.path() / "limit.json";
  write_file(limit, std::string(MAX_STATE_FILE_SIZE, ' '));
  const auto read = read_whole_file(limit);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), MAX_STATE_FILE_SIZE);
  write_file(limit, std::string(MAX_STATE_FILE_SIZE + 1, ' '));
  EXPECT_EQ(read_whole_file(limit), std::nullopt);
}

#ifdef __linux__
// A file that is within the limit when it is measured and passes it while it
// is read: the reader stops at the limit. The kernel's listing of this
// process's mappings is such a file (its size reads as 0, its content is
// made as it is read); thousands of separate mappings make it longer than
// the limit.
TEST(ReadWholeFile, RefusesAFileThatGrowsPastTheLimitAfterItWasMeasured) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = 24000;
  void* region = ::mmap(nullptr, pages * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  for (std::size_t i = 0; i < pages; i += 2)
    ASSERT_EQ(::mprotect(static_cast<char*>(region) + i * page, page, PROT_READ), 0);
  const std::filesystem::path maps = "/proc/" + std::to_string(::getpid()) + "/maps";
  struct stat st {};
  ASSERT_EQ(::stat(maps.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));
  ASSERT_LE(static_cast<std::uintmax_t>(st.st_size), MAX_STATE_FILE_SIZE);
  std::ifstream whole(maps);
  const std::string content{std::istreambuf_iterator<char>(whole), std::istreambuf_iterator<char>()};
  ASSERT_GT(content.size(), MAX_STATE_FILE_SIZE);

  EXPECT_EQ(read_whole_file(maps), std::nullopt);
  ::munmap(region, pages * page);
}
#endif

#ifndef _WIN32  // devices, links and POSIX modes
// The character device /dev/zero behind a link, and itself: refused at once
// (reading it would never end).
TEST(ReadWholeFile, RefusesADevice) {
  EXPECT_EQ(read_whole_file("/dev/zero"), std::nullopt);
  EXPECT_EQ(read_whole_file("/dev/null"), std::nullopt);
}

// A link in the file's place is replaced by a regular file; its target keeps
// its bytes and its mode.
TEST(ReplaceFile, ReplacesALinkAndLeavesItsTargetUntouched) {
  TempFolder folder;
  const auto target = folder.path() / "someone-elses.json";
  write_file(target, OLD);
  std::filesystem::permissions(target, std::filesystem::perms(0644));
  const auto link = folder.path() / ".window-state.json";
  std::filesystem::create_symlink(target, link);
  ASSERT_TRUE(replace_file(link, "{}"));
  EXPECT_EQ(read_file(target), OLD);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0644));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_regular_file(link));
  EXPECT_EQ(read_file(link), "{}");
  // The link passed on nothing of its target: the new file is the user's alone.
  EXPECT_EQ(std::filesystem::status(link).permissions(), std::filesystem::perms(0600));
}

// The mode comes from the old file itself, never a link's target: a link to
// /dev/zero (mode 0666) must not give a file everyone can write.
TEST(ReplaceFile, TakesNoModeFromTheTargetOfALink) {
  TempFolder folder;
  const auto link = folder.path() / ".window-state.json";
  std::filesystem::create_symlink("/dev/zero", link);
  ASSERT_TRUE(replace_file(link, "{}"));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link)));
  EXPECT_EQ(std::filesystem::status(link).permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(read_file(link), "{}");
}

// A directory in the file's place: nothing is written, the directory and
// what it holds stay, and no temporary file is left beside it.
#endif

TEST(ReplaceFile, FailsOnADirectoryInTheFilesPlace) {
  TempFolder folder;
  const auto dir = folder.path() / ".window-state.json";
  std::filesystem::create_directory(dir);
  write_file(dir / "inside", OLD);
  EXPECT_EQ(read_whole_file(dir), std::nullopt);
  EXPECT_FALSE(replace_file(dir, "{}"));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(read_file(dir / "inside"), OLD);
  EXPECT_EQ(entry_count(folder.path()), 1u);
}

TEST(EnsureFolder, CreatesMissingParentsAndRefusesAFile) {
  TempFolder folder;
  const auto deep = folder.path() / "a" / "b" / "c";
  EXPECT_TRUE(ensure_folder(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(ensure_folder(deep));
  write_file(folder.path() / "plain", "x");
  EXPECT_FALSE(ensure_folder(folder.path() / "plain"));
  EXPECT_FALSE(ensure_folder(folder.path() / "plain" / "sub"));
}

}  // namespace
}  // namespace velmoria::app
