// Downloads on Windows: the initiator the download rule is given, and the
// folder the portable naming rule reserves names in.
#include "shell/win32/download_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velmoria::shell::win32 {
namespace {

// Checks the two decisions made for a download on Windows: which page counts as its requester, and
// which file name it ends up with. The first tests work on plain values. The last one works on a
// real folder under the system's temp path, where Win32DownloadFolder answers whether a name
// exists and reserve_download_name uses it to find a free one.
TEST(DownloadRequester, IsTheCommittedPageUnlessAForeignFrameIsShownInIt) {
  const auto page = url::Url::parse("https://velmoria.com/room");
  ASSERT_TRUE(page);
  const auto requester = download_requester(page, false);
  ASSERT_TRUE(requester);
  EXPECT_EQ(requester->href(), "https://velmoria.com/room");
  // Any frame of the page could have started it: no proof.
  EXPECT_FALSE(download_requester(page, true));
  // Nothing committed yet.
  EXPECT_FALSE(download_requester(std::nullopt, false));
}

// Backslash and forward slash both separate components; text with neither is returned whole, and
// empty text stays empty.
TEST(DownloadFileName, IsThePathsLastComponent) {
  EXPECT_EQ(file_name_of("C:\\Users\\a\\Downloads\\report.pdf"), "report.pdf");
  EXPECT_EQ(file_name_of("C:/Users/a/Downloads/report.pdf"), "report.pdf");
  EXPECT_EQ(file_name_of("report.pdf"), "report.pdf");
  EXPECT_EQ(file_name_of(""), "");
}

TEST(Win32DownloadFolder, ReservesANewNameAndNeverTouchesWhatIsThere) {
  wchar_t base[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, base), 0u);
  const std::filesystem::path folder = std::filesystem::path(base) / L"velmoria-downloads-test";
  // A folder left by an earlier run could already hold "report (1).pdf" and shift the number
  // expected below.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    std::ofstream existing(folder / "report.pdf", std::ios::binary);
    existing << "kept";
  }
  Win32DownloadFolder downloads(folder);
  EXPECT_TRUE(downloads.has_entry("report.pdf"));
  EXPECT_FALSE(downloads.has_entry("other.pdf"));
  // A taken name is not an error: the call succeeds and its value is false, so two separate checks
  // are needed.
  auto taken = downloads.create_new_file("report.pdf");
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken.value());

  // "report.pdf" is taken, so the number goes before the extension, giving "report (1).pdf", and
  // that file then exists on disk.
  auto reserved = reserve_download_name(downloads, "report.pdf", ENGINE_PARTIAL_SUFFIX);
  ASSERT_TRUE(reserved) << reserved.error().message;
  EXPECT_EQ(reserved.value(), "report (1).pdf");
  EXPECT_TRUE(std::filesystem::exists(folder / "report (1).pdf"));
  std::string content;
  {
    std::ifstream kept(folder / "report.pdf", std::ios::binary);
    kept >> content;
  }
  EXPECT_EQ(content, "kept");
  // The error_code overload does not throw, so a failed clean-up cannot fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace velmoria::shell::win32
