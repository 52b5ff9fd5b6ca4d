// The single-instance protocol on Windows between real processes: copies of
// instance_probe (the real component, the named mutex and the hand-over
// window) beside this test, and the window seen from outside.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/handover_payload.h"
#include "shell/single_instance.h"
#include "shell/win32/instance_transport.h"
#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const InstanceNames NAMES = instance_names("com.velmoria.desktop");
constexpr auto START_LIMIT = 20s;

std::filesystem::path here() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer).parent_path();
}

std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

// One running probe with its standard output on a pipe, read by a thread.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
                 bool hang = false) {
    const std::filesystem::path program = here() / "instance_probe.exe";
    std::wstring command = quoted(program.wstring());
    if (hang) command += L" --hang";
    command += L" --";
    for (const auto& arg : args) command += L" " + quoted(widen(arg));

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&in_read, &in_write, &inherit, 0)) {
      throw std::runtime_error{"CreatePipe"};
    }
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out_write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = in_read;
    PROCESS_INFORMATION process{};
    const std::wstring dir = cwd.empty() ? std::wstring{} : cwd.wstring();
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &startup, &process)) {
      throw std::runtime_error{"CreateProcessW " + std::to_string(GetLastError())};
    }
    CloseHandle(out_write);
    CloseHandle(in_read);
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    m_stdin = in_write;
    m_reader = std::thread([this, out_read] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(out_read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        std::lock_guard lock{m_mutex};
        m_output.append(buffer, got);
        m_changed.notify_all();
      }
      CloseHandle(out_read);
    });
  }
  ~Probe() {
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
      stop();
      if (WaitForSingleObject(m_process, 5000) == WAIT_TIMEOUT) TerminateProcess(m_process, 9);
    }
    WaitForSingleObject(m_process, INFINITE);
    if (m_stdin != nullptr) CloseHandle(m_stdin);
    m_reader.join();
    CloseHandle(m_process);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Asks the probe to end (its standard input says "quit").
  void stop() {
    if (m_stdin == nullptr) return;
    DWORD written = 0;
    WriteFile(m_stdin, "quit\n", 5, &written, nullptr);
    CloseHandle(m_stdin);
    m_stdin = nullptr;
  }
  void kill() { TerminateProcess(m_process, 9); }

  // True once the output holds `text`.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = START_LIMIT) {
    std::unique_lock lock{m_mutex};
    return m_changed.wait_for(lock, limit, [&] { return m_output.find(text) != std::string::npos; });
  }
  std::string output() {
    std::lock_guard lock{m_mutex};
    return m_output;
  }
  // The exit status, or nullopt while it runs after `limit`.
  std::optional<DWORD> exit_code(std::chrono::milliseconds limit = START_LIMIT) {
    if (WaitForSingleObject(m_process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return code;
  }

 private:
  HANDLE m_process = nullptr;
  HANDLE m_stdin = nullptr;
  std::thread m_reader;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_output;
};

// The probe's escaping of a field (instance_probe.cpp).
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

HWND find_handover_window() { return FindWindowW(NAMES.window_class.c_str(), NAMES.window_name.c_str()); }

LRESULT send_copydata(HWND window, std::uint64_t tag, const std::string& payload, bool with_data = true) {
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(tag);
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = with_data ? const_cast<char*>(payload.data()) : nullptr;
  DWORD_PTR reply = 0;
  if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000,
                          &reply) == 0) {
    return -1;
  }
  return static_cast<LRESULT>(reply);
}

class SingleInstanceWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // No copy of an earlier test may be left.
    ASSERT_EQ(find_handover_window(), nullptr);
  }
};

TEST(InstanceNames, AreTheIdentifierWithTheThreeSuffixes) {
  EXPECT_EQ(NAMES.mutex, L"com.velmoria.desktop-sim");
  EXPECT_EQ(NAMES.window_class, L"com.velmoria.desktop-sic");
  EXPECT_EQ(NAMES.window_name, L"com.velmoria.desktop-siw");
}

TEST(HandoverBytes, TakeAllForTheCurrentFormAndUpToTheZeroForTheOlder) {
  const std::string bytes("dir\0arg\0x", 9);
  EXPECT_EQ(handover_bytes(SECOND_INSTANCE_DATA_TAG, bytes.data(), bytes.size()), bytes);
  EXPECT_EQ(handover_bytes(LEGACY_SECOND_INSTANCE_DATA_TAG, bytes.data(), bytes.size()), "dir");
  EXPECT_EQ(handover_bytes(LEGACY_SECOND_INSTANCE_DATA_TAG, bytes.data(), 2), "di");
  EXPECT_EQ(handover_bytes(SECOND_INSTANCE_DATA_TAG, nullptr, 5), "");
  EXPECT_EQ(handover_bytes(LEGACY_SECOND_INSTANCE_DATA_TAG, nullptr, 5), "");
}

TEST_F(SingleInstanceWin32, TheHandOverWindowIsHiddenAtZeroWithTheStylesOfThePart) {
  Probe first({});
  ASSERT_TRUE(first.wait_for("ready\n")) << first.output();
  HWND window = find_handover_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_EXSTYLE)), HANDOVER_WINDOW_EX_STYLE);
  // The system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_STYLE)) & ~WS_CLIPSIBLINGS,
            HANDOVER_WINDOW_STYLE);
  // Asked for at 0,0 with size 0 by 0; a window created with style 0 (an
  // overlapped one) is held to the system's minimum tracking size.
  RECT rect{1, 1, 1, 1};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_LE(rect.right, GetSystemMetrics(SM_CXMINTRACK));
  EXPECT_LE(rect.bottom, GetSystemMetrics(SM_CYMINTRACK));
  EXPECT_EQ(GetParent(window), nullptr);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  EXPECT_NE(process, GetCurrentProcessId());
  // The mutex exists while the first copy runs.
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, NAMES.mutex.c_str());
  EXPECT_NE(mutex, nullptr);
  if (mutex != nullptr) CloseHandle(mutex);

  first.stop();
  ASSERT_TRUE(first.wait_for("exited\n")) << first.output();
  EXPECT_EQ(first.exit_code(), 0u);
  EXPECT_EQ(find_handover_window(), nullptr);
}

TEST_F(SingleInstanceWin32, SecondCopyHandsOverNonAsciiArgumentsAndDirectoryAndExitsZero) {
  Probe first({});
  ASSERT_TRUE(first.wait_for("ready\n")) << first.output();

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / std::filesystem::path(u8"vsi-d\u00fcr " + std::u8string(
                                                   reinterpret_cast<const char8_t*>(std::to_string(GetCurrentProcessId()).c_str())));
  std::filesystem::create_directories(dir);
  const std::string room = "velmoria://room/\xC3\xBC\xE2\x82\xAC?x=1";  // ü€
  {
    Probe second({room, "two words"}, dir);
    EXPECT_EQ(second.exit_code(), 0u);
    EXPECT_EQ(second.output().find("ready"), std::string::npos) << second.output();
  }
  const std::u8string dir_text = dir.u8string();
  const std::string cwd(dir_text.begin(), dir_text.end());
  const std::u8string probe_text = (here() / "instance_probe.exe").u8string();
  const std::string probe(probe_text.begin(), probe_text.end());
  const std::string expected =
      "received\t" + escaped(cwd) + "\t" + escaped(probe) + "\t" + escaped(room) + "\ttwo words\n";
  EXPECT_TRUE(first.wait_for(expected, 10s)) << first.output() << "\nexpected " << expected;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST_F(SingleInstanceWin32, TheWindowTakesBothFormsAndAnswersOneToEveryMessage) {
  Probe first({});
  ASSERT_TRUE(first.wait_for("ready\n")) << first.output();
  HWND window = find_handover_window();
  ASSERT_NE(window, nullptr);

  EXPECT_EQ(send_copydata(window, SECOND_INSTANCE_DATA_TAG,
                          encode_handover_payload("C:\\w", {"C:\\p.exe", "velmoria://a"})),
            1);
  EXPECT_TRUE(first.wait_for("received\tC:\\\\w\tC:\\\\p.exe\tvelmoria://a\n", 10s)) << first.output();

  // The older form: "|" separators, the text ending at its first zero byte.
  EXPECT_EQ(send_copydata(window, LEGACY_SECOND_INSTANCE_DATA_TAG,
                          std::string("C:\\old|C:\\p.exe|velmoria://b\0ignored", 37)),
            1);
  EXPECT_TRUE(first.wait_for("received\tC:\\\\old\tC:\\\\p.exe\tvelmoria://b\n", 10s)) << first.output();

  // Invalid UTF-8 is replaced, never refused; no separator: all directory.
  EXPECT_EQ(send_copydata(window, LEGACY_SECOND_INSTANCE_DATA_TAG, "only\xFF"), 1);
  EXPECT_TRUE(first.wait_for("received\tonly\xEF\xBF\xBD\n", 10s)) << first.output();

  // Another tag and an absent buffer: answered, nothing received.
  EXPECT_EQ(send_copydata(window, 1544, encode_handover_payload("x", {"y"})), 1);
  EXPECT_EQ(send_copydata(window, SECOND_INSTANCE_DATA_TAG, "zzz", false), 1);
  EXPECT_TRUE(first.wait_for("received\t\n", 10s)) << first.output();
  first.stop();
  ASSERT_TRUE(first.wait_for("exited\n")) << first.output();
  EXPECT_EQ(first.output().find("received\tx"), std::string::npos) << first.output();
}

TEST_F(SingleInstanceWin32, AMutexWithNoHandOverWindowMakesFortyTriesThenExitZero) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, NAMES.mutex.c_str());
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  const auto start = Clock::now();
  {
    Probe second({"velmoria://room/x"});
    EXPECT_EQ(second.exit_code(), 0u);
    EXPECT_EQ(second.output(), "");
  }
  const auto elapsed = Clock::now() - start;
  // 39 pauses of 25 ms between the 40 tries.
  EXPECT_GE(elapsed, 39 * 25ms);
  EXPECT_LT(elapsed, 15s);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// CreateMutexW failing for another reason than "already exists" (here: a
// named event holds the mutex's name, ERROR_INVALID_HANDLE) makes the first
// copy all the same: it runs, with its hand-over window.
TEST_F(SingleInstanceWin32, AMutexThatCannotBeMadeStillMakesTheFirstCopy) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, NAMES.mutex.c_str());
  ASSERT_NE(event, nullptr);
  HANDLE probe_mutex = CreateMutexW(nullptr, FALSE, NAMES.mutex.c_str());
  const DWORD error = GetLastError();
  ASSERT_EQ(probe_mutex, nullptr);
  ASSERT_NE(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  {
    Probe first({});
    EXPECT_TRUE(first.wait_for("ready\n")) << "CreateMutexW error " << error << "; output: " << first.output();
    EXPECT_NE(FindWindowW(NAMES.window_class.c_str(), NAMES.window_name.c_str()), nullptr);
    first.stop();
    EXPECT_TRUE(first.wait_for("exited\n")) << first.output();
  }
  CloseHandle(event);
}

TEST_F(SingleInstanceWin32, AFirstCopyThatDoesNotAnswerIsGivenUpAfterTheTimeOut) {
  Probe first({}, {}, /*hang=*/true);
  ASSERT_TRUE(first.wait_for("ready\n")) << first.output();
  const auto start = Clock::now();
  {
    Probe second({"velmoria://room/x"});
    EXPECT_EQ(second.exit_code(30s), 0u);
  }
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 9500ms);
  EXPECT_LT(elapsed, 25s);
  first.kill();
}

// The variables of a Linux desktop's launcher, which Wine passes through,
// set in this process (and so in the copies it starts) for one scope.
class LinuxLauncherVariables {
 public:
  LinuxLauncherVariables() {
    SetEnvironmentVariableW(L"DESKTOP_STARTUP_ID", L"launcher-7_TIME1234");
    SetEnvironmentVariableW(L"XDG_ACTIVATION_TOKEN", L"xdg-token-9");
  }
  ~LinuxLauncherVariables() {
    SetEnvironmentVariableW(L"DESKTOP_STARTUP_ID", nullptr);
    SetEnvironmentVariableW(L"XDG_ACTIVATION_TOKEN", nullptr);
  }
  LinuxLauncherVariables(const LinuxLauncherVariables&) = delete;
  LinuxLauncherVariables& operator=(const LinuxLauncherVariables&) = delete;
};

// A first copy played by this test: the mutex and a hand-over window on a
// thread of its own that logs the tag of every message, or that never
// looks at its messages at all (a first copy that does not answer).
class StandInFirstCopy {
 public:
  explicit StandInFirstCopy(bool answers) : m_answers(answers) {
    m_mutex = CreateMutexW(nullptr, TRUE, NAMES.mutex.c_str());
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock{m_lock};
    m_changed.wait(lock, [this] { return m_window != nullptr; });
  }
  ~StandInFirstCopy() {
    m_stop = true;
    PostMessageW(m_window, WM_NULL, 0, 0);
    m_thread.join();
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
  }
  StandInFirstCopy(const StandInFirstCopy&) = delete;
  StandInFirstCopy& operator=(const StandInFirstCopy&) = delete;

  std::vector<std::uint64_t> tags() {
    std::lock_guard lock{m_lock};
    return m_tags;
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      auto* self = reinterpret_cast<StandInFirstCopy*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      std::lock_guard lock{self->m_lock};
      self->m_tags.push_back(reinterpret_cast<const COPYDATASTRUCT*>(lparam)->dwData);
      return 1;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  void run() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = NAMES.window_class.c_str();
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, NAMES.window_class.c_str(), NAMES.window_name.c_str(), WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    {
      std::lock_guard lock{m_lock};
      m_window = window;
    }
    m_changed.notify_all();
    while (!m_stop) {
      if (m_answers) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      }
      Sleep(5);
    }
    DestroyWindow(window);
    UnregisterClassW(NAMES.window_class.c_str(), GetModuleHandleW(nullptr));
  }

  bool m_answers;
  HANDLE m_mutex = nullptr;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_changed;
  HWND m_window = nullptr;
  std::atomic<bool> m_stop{false};
  std::vector<std::uint64_t> m_tags;
};

TEST_F(SingleInstanceWin32, ASecondCopySendsOnlyTheCommandLineWhateverTheLinuxLauncherVariables) {
  StandInFirstCopy first(/*answers=*/true);
  {
    LinuxLauncherVariables variables;
    Probe second({"velmoria://room/t"});
    EXPECT_EQ(second.exit_code(), 0u);
  }
  EXPECT_EQ(first.tags(), std::vector<std::uint64_t>{SECOND_INSTANCE_DATA_TAG});
}

TEST_F(SingleInstanceWin32, AFirstCopyThatDoesNotAnswerHoldsUpAStartWithLauncherVariablesOnlyOnce) {
  StandInFirstCopy first(/*answers=*/false);
  const auto start = Clock::now();
  {
    LinuxLauncherVariables variables;
    Probe second({"velmoria://room/x"});
    EXPECT_EQ(second.exit_code(40s), 0u);
  }
  const auto elapsed = Clock::now() - start;
  // One send of at most 10 s, not one for the identity and one more for the
  // command line.
  EXPECT_GE(elapsed, 9500ms);
  EXPECT_LT(elapsed, 15s);
}

// Wine cannot make a directory whose name holds an unpaired surrogate (it
// has no UTF-8 form for the Unix name), so the conversion the hand-over
// uses is tried on the text itself; the directory read before it was
// turned into "" by the throwing standard conversion.
TEST(CurrentDirectory, AnUnpairedSurrogateIsSentAsTheReplacementCharacter) {
  EXPECT_EQ(current_directory_text(L"C:\\w\xD800x\\\xDC01"), "C:\\w\xEF\xBF\xBDx\\\xEF\xBF\xBD");
  EXPECT_EQ(current_directory_text(L"C:\\d\u00FCr\xD83D\xDE00"), "C:\\d\xC3\xBCr\xF0\x9F\x98\x80");
}

TEST(CurrentDirectory, IsTheProcesssOwnInUtf8) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(read_current_directory(), narrow(std::wstring_view(buffer, length)));
}

}  // namespace
}  // namespace velmoria::shell::win32
