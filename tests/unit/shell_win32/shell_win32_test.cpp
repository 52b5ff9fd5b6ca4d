// The Win32 layer against the real system (under Wine in CI): the scheme's
// registry layout, the program path, the per-user folder, the engine runtime
// check, the opener's refusal of paths, the window icon and the
// executable's resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/win32/engine_runtime.h"
#include "shell/win32/opener.h"
#include "shell/win32/scheme_registry.h"
#include "shell/win32/state_folder.h"
#include "shell/win32/window_icon.h"

namespace velmoria::shell::win32 {
namespace {

// A scheme of the test's own, so the program's registration is untouched.
constexpr char SCHEME[] = "velmoria-test-scheme";

// Reads a string value under HKEY_CURRENT_USER; a null name means the key's default value. It
// calls RegGetValueW twice, first for type and size, then for the data. A missing value or another
// type gives nullopt, which keeps "not there" apart from an empty string.
std::optional<std::wstring> read_string(const std::wstring& key, const wchar_t* name) {
  DWORD size = 0;
  DWORD type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ) return std::nullopt;
  // The size is in bytes and counts the terminator: "ab" takes 6 bytes, so 3 characters are
  // reserved.
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts the terminator off; left in, it would make the comparison with a literal fail.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// Any failure to open the key counts as absent. The opened handle is closed at once, since just
// its existence matters.
bool key_exists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// Finds the program in the build tree from this test's own path. The first parent_path drops the
// file name, and the next three climb out of shell_win32, unit and tests.
std::filesystem::path velmoria_exe() {
  std::wstring buffer(32768, L'\0');
  // The return value is the length without the terminator, so the buffer shrinks to exactly the
  // path.
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  // tests/unit/shell_win32/<test>.exe -> src/velmoria.exe
  return std::filesystem::path(buffer).parent_path().parent_path().parent_path().parent_path() / "src" /
         "velmoria.exe";
}

TEST(SchemeRegistry, WritesTheExactLayoutAndRemovesIt) {
  const std::wstring program = L"C:\\Program Files\\Velmoria\\velmoria.exe";
  // Clears what an interrupted run may have left, so the first check starts from an unregistered
  // scheme.
  ASSERT_TRUE(unregister_scheme(SCHEME));
  // Two layers are checked: first that the registry could be read, then that the answer is false.
  ASSERT_TRUE(is_scheme_registered(SCHEME, program));
  EXPECT_FALSE(is_scheme_registered(SCHEME, program).value());

  ASSERT_TRUE(register_scheme(SCHEME, "com.velmoria.desktop", program));
  const std::wstring key = L"Software\\Classes\\velmoria-test-scheme";
  EXPECT_EQ(read_string(key, nullptr), L"URL:com.velmoria.desktop protocol");
  // The value has to exist although it is empty. Windows takes its presence as the mark of a URL
  // scheme, and a missing one would read as nullopt here.
  EXPECT_EQ(read_string(key, L"URL Protocol"), L"");
  EXPECT_EQ(read_string(key + L"\\DefaultIcon", nullptr), L"C:\\Program Files\\Velmoria\\velmoria.exe,0");
  EXPECT_EQ(read_string(key + L"\\shell\\open\\command", nullptr),
            L"\"C:\\Program Files\\Velmoria\\velmoria.exe\" \"%1\"");
  EXPECT_TRUE(is_scheme_registered(SCHEME, program).value());
  // A registration that names another program does not count as this one's.
  EXPECT_FALSE(is_scheme_registered(SCHEME, L"C:\\other.exe").value());

  ASSERT_TRUE(unregister_scheme(SCHEME));
  EXPECT_FALSE(key_exists(key));
  EXPECT_FALSE(is_scheme_registered(SCHEME, program).value());
  EXPECT_TRUE(unregister_scheme(SCHEME));  // nothing there: no error
}

TEST(SchemeRegistry, TheProgramsOwnRegistrationNamesThisExecutable) {
  // No program is given here, so the command must name the running executable, which is this test.
  ASSERT_TRUE(register_scheme(SCHEME, "com.velmoria.desktop"));
  const std::wstring program = current_program_path();
  EXPECT_TRUE(std::filesystem::exists(program));
  EXPECT_EQ(read_string(L"Software\\Classes\\velmoria-test-scheme\\shell\\open\\command", nullptr),
            L"\"" + program + L"\" \"%1\"");
  EXPECT_TRUE(is_scheme_registered(SCHEME).value());
  ASSERT_TRUE(unregister_scheme(SCHEME));
}

// The command quotes the path because of its spaces, and "%1" so that the link arrives as one
// argument. The icon value has no quotes and ends in ",0", the index of the first icon.
TEST(SchemeRegistry, ValuesAreFormedFromTheIdentifierAndThePath) {
  EXPECT_EQ(scheme_key("velmoria"), L"Software\\Classes\\velmoria");
  EXPECT_EQ(scheme_description("com.velmoria.desktop"), L"URL:com.velmoria.desktop protocol");
  EXPECT_EQ(scheme_icon(L"C:\\a b\\v.exe"), L"C:\\a b\\v.exe,0");
  EXPECT_EQ(scheme_command(L"C:\\a b\\v.exe"), L"\"C:\\a b\\v.exe\" \"%1\"");
}

TEST(ProgramPath, DropsTheExtendedLengthPrefixWhenThePlainPathIsValid) {
  EXPECT_EQ(plain_program_path(L"\\\\?\\C:\\Program Files\\v.exe"), L"C:\\Program Files\\v.exe");
  EXPECT_EQ(plain_program_path(L"C:\\v.exe"), L"C:\\v.exe");
  // Not a drive path: kept.
  EXPECT_EQ(plain_program_path(L"\\\\?\\UNC\\server\\share\\v.exe"), L"\\\\?\\UNC\\server\\share\\v.exe");
  EXPECT_EQ(plain_program_path(L"\\\\?\\Volume{x}\\v.exe"), L"\\\\?\\Volume{x}\\v.exe");
  // Too long without the prefix: kept.
  const std::wstring long_path = L"\\\\?\\C:\\" + std::wstring(300, L'a') + L"\\v.exe";
  // Without the prefix this path has 3 + 300 + 6 = 309 characters, well past the limit.
  EXPECT_EQ(plain_program_path(long_path), long_path);
  const std::wstring fits = L"C:\\" + std::wstring(250, L'a');
  // 3 + 250 = 253 characters fit, so the prefix goes.
  EXPECT_EQ(plain_program_path(L"\\\\?\\" + fits), fits);
  // At the edge: a plain path needs room for its terminator in MAX_PATH
  // (260), so 259 characters are dropped to and 260 are not.
  const std::wstring at_259 = L"C:\\" + std::wstring(256, L'b');
  ASSERT_EQ(at_259.size(), 259u);
  EXPECT_EQ(plain_program_path(L"\\\\?\\" + at_259), at_259);
  const std::wstring at_260 = at_259 + L"c";
  EXPECT_EQ(plain_program_path(L"\\\\?\\" + at_260), L"\\\\?\\" + at_260);
}

TEST(StateFolder, IsTheRoamingApplicationDataFolderAndTheIdentifier) {
  const char* appdata = std::getenv("APPDATA");
  // A std::filesystem::path must not be built from a null pointer, so the test stops here if the
  // variable is missing.
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(roaming_app_data_folder(), std::filesystem::path(appdata));
  EXPECT_EQ(user_configuration_folder("com.velmoria.desktop"),
            std::filesystem::path(appdata) / "com.velmoria.desktop");
}

TEST(EngineRuntime, TheDialogSaysItInThreeParagraphsWithTheLink) {
  const std::wstring text = missing_runtime_dialog_text();
  // rfind with position 0 can match at the very start alone, so this is a "starts with" check.
  EXPECT_EQ(text.rfind(L"Could not find the WebView2 Runtime.\n\n", 0), 0u);
  EXPECT_NE(text.find(L"<a href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"),
            std::wstring::npos);
  const std::wstring last = L"\n\nYou may have it installed on another user account, but it is not available for this one.";
  // Without this check a shorter text would wrap the unsigned subtraction below, and substr would
  // throw.
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // Exactly three paragraphs.
  std::size_t breaks = 0;
  // Each search resumes two characters on, past the break just counted. Two breaks separate three
  // paragraphs.
  for (std::size_t at = text.find(L"\n\n"); at != std::wstring::npos; at = text.find(L"\n\n", at + 2)) ++breaks;
  EXPECT_EQ(breaks, 2u);
}

// One input and the expected verdict; true means the text must not reach the system.
struct PathCase {
  const char* text;
  bool read_as_path;
};

TEST(Opener, NeverHandsTheSystemWhatItWouldTakeForAPath) {
  // A single letter before the colon is a drive, while two letters, as in "fi:le", already make a
  // scheme. A scheme must start with a letter and hold no space, so "1a:" and "a b:" count as
  // paths. The file scheme counts as a path in either letter case.
  const PathCase cases[] = {
      {"c:/Windows/System32/calc.exe", true},  // a URL of scheme "c" to the parser
      {"C:\\Windows\\System32\\calc.exe", true},
      {"z:relative.bat", true},
      {"file:///C:/Windows/System32/calc.exe", true},
      {"FILE://server/share/x.bat", true},
      {"\\\\server\\share\\x.bat", true},
      {"/tmp/x.bat", true},
      {"x.bat", true},
      {"", true},
      {"1a:thing", true},
      {"a b:thing", true},
      {"https://velmoria.com/", false},
      {"mailto:ann@example.com", false},
      {"tel:+15550100", false},
      {"velmoria://room/abc", false},
      {"ms-settings:privacy", false},
      {"fi:le", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_read_as_path(c.text), c.read_as_path) << c.text;
}

TEST(Opener, ADriveLetterPathToABatchFileIsRefusedAndNotRun) {
  // The system would run this file if it were handed over.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velmoria-opener-" + std::to_string(GetCurrentProcessId()));
  // The process id in the folder's name keeps runs at the same time apart.
  std::filesystem::create_directories(dir);
  const std::filesystem::path batch = dir / "run.bat";
  const std::filesystem::path marker = dir / "ran";
  {
    std::FILE* file = _wfopen(batch.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    // If the batch file ever runs, it creates the marker file, which is what the test looks for at
    // the end. The quotes keep a temp path with spaces in one piece.
    const std::string body = "@echo ran> \"" + marker.string() + "\"\r\n";
    std::fwrite(body.data(), 1, body.size(), file);
    std::fclose(file);
  }
  // "C:\dir\run.bat" as the URL parser serialises it: scheme "c".
  std::string text = batch.string();
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // tolower is undefined for negative values, so the character goes through unsigned char first.
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  // Makes sure the temp folder really is on a drive letter; a network path would not test the case
  // meant here.
  ASSERT_EQ(text.substr(1, 2), ":/");
  EXPECT_FALSE(open_with_default_handler(text).ok()) << text;
  // The error result alone would not show that nothing was started, so the marker is checked too.
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST(WindowIcon, IsTheStandardSizeInRgba) {
  // Zero and negative sizes fall back to 32; a positive size is kept.
  EXPECT_EQ(standard_icon_side(0), 32);
  EXPECT_EQ(standard_icon_side(-3), 32);
  EXPECT_EQ(standard_icon_side(48), 48);
  // This test carries the program's resources.
  const auto icon = load_window_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, standard_icon_side(GetSystemMetrics(SM_CXICON)));
  EXPECT_EQ(icon->height, standard_icon_side(GetSystemMetrics(SM_CYICON)));
  // Four bytes a pixel: a 32 by 32 icon has 4096 bytes. The width is widened first so that the
  // product is computed as size_t.
  ASSERT_EQ(icon->pixels.size(), static_cast<std::size_t>(icon->width) * icon->height * 4);
  // The mark on a transparent ground: some pixels opaque, some clear.
  bool opaque = false, clear = false;
  // Alpha is the fourth byte of each pixel, so the walk starts at 3 and moves in steps of 4.
  for (std::size_t i = 3; i < icon->pixels.size(); i += 4) {
    opaque = opaque || icon->pixels[i] == 255;
    clear = clear || icon->pixels[i] == 0;
  }
  EXPECT_TRUE(opaque);
  EXPECT_TRUE(clear);
}

// Opens the built program for reading its resources and closes it after each test. Pointers from
// LockResource point into this module, so they are valid just while it is loaded.
class ExecutableResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // With these flags the file is mapped as data, and none of the program's code runs.
    m_module = LoadLibraryExW(velmoria_exe().c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // A fatal failure in SetUp makes the framework skip the test's body, so the tests can use
    // m_module unchecked.
    ASSERT_NE(m_module, nullptr) << velmoria_exe();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle is still null.
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  HMODULE m_module = nullptr;
};

TEST_F(ExecutableResources, IconGroup32512HoldsSixImagesAndLoads) {
  HRSRC group = FindResourceW(m_module, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(m_module, group)));
  ASSERT_NE(data, nullptr);
  // GRPICONDIR: reserved, type 1, count, then 14-byte entries.
  const WORD type = *reinterpret_cast<const WORD*>(data + 2);
  const WORD count = *reinterpret_cast<const WORD*>(data + 4);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(count, 6);
  std::vector<int> sides;
  for (WORD i = 0; i < count; ++i) {
    // The entries start after the 6-byte header, so image 1 begins at byte 20. Its width is a
    // single byte, which cannot hold 256; the format stores 0 instead.
    const BYTE width = data[6 + 14 * i];
    sides.push_back(width == 0 ? 256 : width);
    // The bit count sits 6 bytes into an entry, at byte 26 for image 1.
    EXPECT_EQ(*reinterpret_cast<const WORD*>(data + 6 + 14 * i + 6), 32) << "bits per pixel of image " << i;
  }
  EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 64, 256}));
  HICON icon = static_cast<HICON>(LoadImageW(m_module, MAKEINTRESOURCEW(32512), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr);
  // The icon was loaded without LR_SHARED, so the caller has to destroy it.
  if (icon != nullptr) DestroyIcon(icon);
}

TEST_F(ExecutableResources, TheManifestAsksForCommonControlsSix) {
  // Type 24 is RT_MANIFEST, and id 1 is where Windows looks for an executable's own manifest.
  HRSRC manifest = FindResourceW(m_module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(m_module, manifest)));
  // Resource data has no terminator, so the length must come from SizeofResource.
  const std::string text(data, SizeofResource(m_module, manifest));
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos) << text;
  EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos) << text;
  EXPECT_NE(text.find("processorArchitecture=\"*\""), std::string::npos) << text;
  EXPECT_NE(text.find("language=\"*\""), std::string::npos) << text;
}

// The engine wants per-monitor awareness: v2, with v1 for systems before it.
TEST_F(ExecutableResources, TheManifestMakesTheProcessPerMonitorDpiAware) {
  HRSRC manifest = FindResourceW(m_module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(m_module, manifest)));
  const std::string text(data, SizeofResource(m_module, manifest));
  // The closing tag in the searched text ensures that nothing follows the two values in the
  // element.
  EXPECT_NE(text.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos) << text;
  EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos) << text;
}

TEST(ExecutableVersion, TheVersionBlockNamesTheProduct) {
  const std::wstring path = velmoria_exe().wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query returns a pointer into block rather than a copy, so block has to stay alive
  // while it is used.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The upper 16 bits are the major version and the lower 16 the minor, so this is 1.1; the next
  // check adds 0.0.
  EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 1u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u << 16);
  // A missing string comes back as "?", so the comparison fails with a visible value instead of
  // reading a null pointer.
  auto string_value = [&](const wchar_t* name) -> std::wstring {
    wchar_t* value = nullptr;
    UINT chars = 0;
    // The block's name joins the language 0409, US English, with the code page 04B0, which is 1200
    // or Unicode.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars)) return L"?";
    // wcsnlen stops at the terminator and never reads beyond the length reported.
    return std::wstring(value, wcsnlen(value, chars));
  };
  EXPECT_EQ(string_value(L"ProductName"), L"Velmoria");
  EXPECT_EQ(string_value(L"ProductVersion"), L"1.1.0");
  EXPECT_EQ(string_value(L"FileVersion"), L"1.1.0");
  EXPECT_EQ(string_value(L"CompanyName"), L"Velmoria Labs");
  EXPECT_EQ(string_value(L"LegalCopyright"), L"\u00A9 2026 Velmoria Labs");
  EXPECT_EQ(string_value(L"FileDescription"), L"Desktop client for Velmoria video meetings");
}

}  // namespace
}  // namespace velmoria::shell::win32
