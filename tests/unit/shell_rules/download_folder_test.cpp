/*
 * Exercises, on a real temporary folder, the reserving of file names for downloads and the removal
 * of execute bits. Reserving creates an empty file under the first free name and returns its path,
 * so repeated calls move on to later numbers. The tests place files and symbolic links in the way,
 * then check that these are unchanged and that modes come out as expected.
 */
#include "shell/posix/download_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmoria::shell::posix {
namespace {

// A private folder for the file tests.
class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/download-files-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  [[nodiscard]] std::string path(const std::string& name) const { return m_dir + "/" + name; }
  static mode_t mode_of(const std::string& file) {
    // lstat looks at a link itself instead of its target. The mask keeps the permission bits plus
    // setuid, setgid and sticky, so tests notice those too.
    struct stat status {};
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
  }
  static std::string content_of(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string m_dir;
};

TEST_F(DownloadFolder, AReservedFileNeverReplacesOneThatIsThere) {
  { std::ofstream(path("evil.sh")) << "old"; }
  // A dangling link occupies its name, although a check that follows links would report nothing
  // there. Creating through it would write at the link's target.
  ASSERT_EQ(::symlink("/nonexistent/target", path("evil (1).sh").c_str()), 0);
  { std::ofstream(path("evil (3).sh")) << "three"; }

  auto first = reserve_download_file(m_dir, "evil.sh");
  ASSERT_TRUE(first.ok()) << first.error().message;
  // evil.sh is a file and number 1 a link, so number 2 is the first free one. The next call finds
  // 2 just reserved and 3 taken, and gets 4.
  EXPECT_EQ(first.value(), path("evil (2).sh"));
  auto second = reserve_download_file(m_dir, "evil.sh");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), path("evil (4).sh"));

  EXPECT_EQ(content_of(path("evil.sh")), "old");
  EXPECT_EQ(content_of(path("evil (3).sh")), "three");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("/nonexistent/target")));
  EXPECT_TRUE(std::filesystem::is_symlink(path("evil (1).sh")));
  EXPECT_EQ(std::filesystem::file_size(path("evil (2).sh")), 0u);
  // Never executable, and no more than the umask lets through of 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // umask can only be read by setting it, hence the two calls above. With a mask of 077, for
  // example, 0600 is expected.
  EXPECT_EQ(mode_of(first.value()), 0644 & ~mask);
}

TEST_F(DownloadFolder, ANameWhoseCompanionIsThereIsPassedOver) {
  { std::ofstream(path("a.pdf.part")) << "someone's"; }
  { std::ofstream(path("a (1).pdf")) << "taken"; }
  // a.pdf itself is free, but a.pdf.part exists, and a (1).pdf is taken, so number 2 is the first
  // with both names free.
  auto reserved = reserve_download_file(m_dir, "a.pdf", ".part");
  ASSERT_TRUE(reserved.ok());
  EXPECT_EQ(reserved.value(), path("a (2).pdf"));
  EXPECT_FALSE(std::filesystem::exists(path("a.pdf")));
  EXPECT_EQ(content_of(path("a.pdf.part")), "someone's");
  // Without a suffix the companion is not looked at.
  auto plain = reserve_download_file(m_dir, "a.pdf");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.value(), path("a.pdf"));
}

TEST_F(DownloadFolder, AReservationInAMissingFolderFails) {
  EXPECT_FALSE(reserve_download_file(path("missing"), "a.txt").ok());
}

TEST_F(DownloadFolder, ExecuteBitsAreTakenOffAndLinksAreNotFollowed) {
  { std::ofstream(path("run.sh")) << "#!/bin/sh\n"; }
  // 06775 includes setuid and setgid. The 0664 expected afterwards shows that these go along with
  // the three execute bits.
  ASSERT_EQ(::chmod(path("run.sh").c_str(), 06775), 0);
  EXPECT_TRUE(strip_execute_bits(path("run.sh")).ok());
  EXPECT_EQ(mode_of(path("run.sh")), 0664u);
  EXPECT_TRUE(strip_execute_bits(path("run.sh")).ok());  // again: nothing to change
  EXPECT_EQ(mode_of(path("run.sh")), 0664u);

  { std::ofstream(path("target")) << "x"; }
  ASSERT_EQ(::chmod(path("target").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
  // A link is refused with an error, and its target keeps 0755; following it would change a file
  // elsewhere.
  EXPECT_FALSE(strip_execute_bits(path("link")).ok());
  EXPECT_EQ(mode_of(path("target")), 0755u);
  EXPECT_FALSE(strip_execute_bits(path("nothing-here")).ok());
}

}  // namespace
}  // namespace velmoria::shell::posix
