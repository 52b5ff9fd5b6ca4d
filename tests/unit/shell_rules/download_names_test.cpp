/*
 * Checks the naming rules for downloads without touching a disk. A suggested name is first reduced
 * to a plain file name, then numbered when that name is taken, and the reserving search combines
 * numbering with a folder interface. An in-memory folder stands behind that interface here, so the
 * tests can set its contents, make one name fail and see exactly which files were created.
 */
#include "shell/download_names.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace velmoria::shell {
namespace {

struct NameCase {
  const char* suggested;
  const char* saved;
};

class DownloadFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadFileName, IsAPlainNameInTheFolder) {
  EXPECT_EQ(download_file_name(GetParam().suggested), GetParam().saved);
}

// Only the part after the last slash or backslash counts; leading dots, trailing dots and spaces,
// and control characters are dropped. If nothing is left, the name is "download": "dir/" has an
// empty last part, and ".." consists of dots alone.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadFileName,
    ::testing::Values(NameCase{"report.pdf", "report.pdf"},
                      NameCase{"Bericht März.pdf", "Bericht März.pdf"},
                      NameCase{"../../.bashrc", "bashrc"},
                      NameCase{"/etc/passwd", "passwd"},
                      NameCase{"..\\..\\evil.exe", "evil.exe"},
                      NameCase{"dir/", "download"},
                      NameCase{"..", "download"},
                      NameCase{".", "download"},
                      NameCase{"", "download"},
                      NameCase{"   ", "download"},
                      NameCase{"a\nb\tc\x7f.txt", "abc.txt"},
                      NameCase{"trailing. . ", "trailing"},
                      NameCase{".hidden.sh", "hidden.sh"}));

TEST(DownloadFileName, ALongNameIsCutAtACharacterAndKeepsItsExtension) {
  std::string suggested;
  // 150 characters of two bytes plus ".pdf" make 304 bytes, so a cut by bytes could fall inside a
  // character.
  for (int i = 0; i < 150; ++i) suggested += "é";  // two bytes each
  suggested += ".pdf";
  const std::string saved = download_file_name(suggested);
  EXPECT_LE(saved.size(), MAX_DOWNLOAD_NAME_BYTES);
  ASSERT_GE(saved.size(), 4u);
  EXPECT_EQ(saved.substr(saved.size() - 4), ".pdf");
  // Without the extension only two-byte characters remain, so an odd count would mean one was
  // split.
  EXPECT_EQ((saved.size() - 4) % 2, 0u);  // no half character
  EXPECT_EQ(saved.substr(0, 2), "é");
}

struct NumberCase {
  const char* name;
  unsigned n;
  const char* numbered;
};

class NumberedFileName : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedFileName, PutsTheNumberBeforeTheExtension) {
  EXPECT_EQ(numbered_file_name(GetParam().name, GetParam().n), GetParam().numbered);
}

// Number 0 leaves the name as it is, so the search can treat the plain name as its first
// alternative. ".tar.gz" is kept together as one extension, but "a.b.c" splits only at its last
// dot and "x.tar" at its only one.
INSTANTIATE_TEST_SUITE_P(Table, NumberedFileName,
                         ::testing::Values(NumberCase{"evil.sh", 0, "evil.sh"},
                                           NumberCase{"evil.sh", 1, "evil (1).sh"},
                                           NumberCase{"evil.sh", 12, "evil (12).sh"},
                                           NumberCase{"notes", 2, "notes (2)"},
                                           NumberCase{"site.tar.gz", 1, "site (1).tar.gz"},
                                           NumberCase{"a.b.c", 3, "a.b (3).c"},
                                           NumberCase{"x.tar", 1, "x (1).tar"}));

// A folder in memory: its entries, and a failure it gives on a name.
class MemoryFolder final : public DownloadFolder {
 public:
  std::set<std::string> entries;
  std::string failing;  // create_new_file fails for this name
  // Names made through create_new_file, kept apart from `entries` so that a test can tell them
  // from what was there before.
  std::vector<std::string> created;

  bool has_entry(const std::string& name) override { return entries.count(name) != 0; }
  // Three outcomes: an error ends the search, false says the name is already taken, and true says
  // the file was made. Checking and inserting are a single step, as with an exclusive create on a
  // real folder.
  Result<bool> create_new_file(const std::string& name) override {
    if (name == failing) return Error{"disk full"};
    if (!entries.insert(name).second) return false;
    created.push_back(name);
    return true;
  }
};

// `companion` is a suffix added to the whole candidate name; empty means that no companion is
// checked.
struct ReserveCase {
  const char* what;
  std::set<std::string> present;
  const char* name;
  const char* companion;
  const char* reserved;
};

class ReserveDownloadName : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(ReserveDownloadName, TakesTheFirstFreeAlternative) {
  MemoryFolder folder;
  folder.entries = GetParam().present;
  auto reserved = reserve_download_name(folder, GetParam().name, GetParam().companion);
  ASSERT_TRUE(reserved.ok()) << reserved.error().message;
  EXPECT_EQ(reserved.value(), GetParam().reserved);
  // Exactly one file was made, and nothing that was there is touched.
  ASSERT_EQ(folder.created.size(), 1u);
  EXPECT_EQ(folder.created.front(), GetParam().reserved);
  EXPECT_EQ(GetParam().present.count(GetParam().reserved), 0u);
}

// The companion is derived from the numbered name, not the original one: for "x" with ".part" the
// search meets "x.part", then "x (1).part", and settles on "x (2)". In "gaps are used", number 1
// is free and is taken although 2 exists.
INSTANTIATE_TEST_SUITE_P(
    Table, ReserveDownloadName,
    ::testing::Values(
        ReserveCase{"free", {}, "a.pdf", "", "a.pdf"},
        ReserveCase{"taken", {"a.pdf"}, "a.pdf", "", "a (1).pdf"},
        ReserveCase{"gaps are used", {"a.pdf", "a (2).pdf"}, "a.pdf", "", "a (1).pdf"},
        ReserveCase{"companion passes over", {"a.pdf.part", "a (1).pdf"}, "a.pdf", ".part", "a (2).pdf"},
        ReserveCase{"companion ignored without suffix", {"a.pdf.part"}, "a.pdf", "", "a.pdf"},
        ReserveCase{"numbered companion", {"x.part", "x (1).part"}, "x", ".part", "x (2)"}),
    [](const auto& info) {
      std::string name = info.param.what;
      // Test names may hold only letters, digits and underscores, so the spaces of `what` are
      // replaced.
      for (char& c : name) if (c == ' ') c = '_';
      return name;
    });

TEST(ReserveDownloadName, AFolderFailureEndsTheSearch) {
  MemoryFolder folder;
  folder.entries = {"a.pdf"};
  // a.pdf is taken, so the search reaches this name and fails. "a (2).pdf" would have been free,
  // but a folder error must be reported instead of being treated as a taken name.
  folder.failing = "a (1).pdf";
  auto reserved = reserve_download_name(folder, "a.pdf");
  ASSERT_FALSE(reserved.ok());
  EXPECT_EQ(reserved.error().message, "disk full");
  EXPECT_TRUE(folder.created.empty());  // no later alternative was tried
}

TEST(ReserveDownloadName, AFullFolderGivesUp) {
  MemoryFolder folder;
  // Fills each alternative from number 0, the plain name, to the limit less one, so the search has
  // nothing left to try.
  for (unsigned n = 0; n < MAX_DOWNLOAD_NAME_TRIES; ++n) folder.entries.insert(numbered_file_name("f", n));
  EXPECT_FALSE(reserve_download_name(folder, "f").ok());
  // Freeing just the highest number shows that the limit is exact: this last alternative is still
  // tried.
  folder.entries.erase(numbered_file_name("f", MAX_DOWNLOAD_NAME_TRIES - 1));
  auto last = reserve_download_name(folder, "f");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last.value(), numbered_file_name("f", MAX_DOWNLOAD_NAME_TRIES - 1));
}

}  // namespace
}  // namespace velmoria::shell
