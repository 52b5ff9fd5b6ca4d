// The stand-in engine's bookkeeping: made-up failures, records, live
// objects, and the queue of its own work on the thread's message loop.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "standin.h"

namespace velmoria::test::standin {
namespace {

constexpr UINT WAKE = WM_APP + 0x5A;
constexpr wchar_t WINDOW_CLASS[] = L"velmoria-standin-engine";

// This module (the loader DLL), whose window class the engine registers.
extern "C" IMAGE_DOS_HEADER __ImageBase;
// The linker puts __ImageBase at the address where this module is loaded, and that address is its
// HINSTANCE.
HINSTANCE this_module() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

}  // namespace

std::string utf8(std::wstring_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
    // written as F0 9F 98 80. The extra ++i skips the low half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so U+FFFD takes its place.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring utf16(std::string_view text) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text must not reach it.
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

LPWSTR task_string(std::wstring_view text) {
  // The receiver of a COM out string frees it with CoTaskMemFree, so it must come from this
  // allocator.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = L'\0';
  return copy;
}

// ---- StubHooks -----------------------------------------------------------

HRESULT StubHooks::unimplemented(const char* method) { return m_engine->note_unimplemented(method); }
HRESULT StubHooks::enter(const std::string& method) { return m_engine->enter(method); }
std::int64_t StubHooks::next_token() { return m_engine->next_token(); }

// The name must contain "::"; "ICoreWebView2::NavigationStarting" becomes
// "ICoreWebView2::add_NavigationStarting", the form to give fail().
std::string StubHooks::add_method(const char* event) {
  std::string text{event};
  const auto colons = text.find("::");
  return text.substr(0, colons + 2) + "add_" + text.substr(colons + 2);
}

std::string StubHooks::remove_method(const char* event) {
  std::string text{event};
  const auto colons = text.find("::");
  return text.substr(0, colons + 2) + "remove_" + text.substr(colons + 2);
}

// ---- Live objects and queries ----------------------------------------------

LiveMark::LiveMark(Engine& engine, const char* kind) : m_engine(engine), m_kind(kind) { m_engine.live(kind, +1); }
LiveMark::~LiveMark() { m_engine.live(m_kind, -1); }

QueryAnswer query_answer(Engine& engine, const char* const* chain_names, std::size_t index, HRESULT& failure) {
  return engine.query_answer(chain_names, index, failure);
}

void record_query(Engine& engine, const char* name, QueryAnswer answer) { engine.record_query(name, answer); }

// ---- Engine -----------------------------------------------------------------

Engine::Engine() = default;

Engine::~Engine() {
  if (m_log != INVALID_HANDLE_VALUE) CloseHandle(m_log);
  // The window goes with the thread; the process is ending.
}

// Live object counts, queued tasks, registered objects and the log file carry over.
void Engine::reset() {
  m_failures.clear();
  m_removed.clear();
  m_null_queries.clear();
  m_failed_queries.clear();
  m_runtime_installed = true;
  m_online = true;
  m_browser_version = L"120.0.2210.91";
  m_calls.clear();
  m_unimplemented.clear();
}

// The key is the exact text passed to enter(). With a skip of 2 the first two calls succeed and
// the third and later ones fail, until reset() or another fail() for that method.
void Engine::fail(std::string method, HRESULT hr, int skip) { m_failures[std::move(method)] = {hr, skip}; }
void Engine::remove_interface(std::string interface_name) { m_removed.insert(std::move(interface_name)); }
void Engine::query_gives_null(std::string interface_name) { m_null_queries.insert(std::move(interface_name)); }
void Engine::fail_query(std::string interface_name, HRESULT hr) { m_failed_queries[std::move(interface_name)] = hr; }

void Engine::log_to(const std::wstring& path) {
  if (m_log != INVALID_HANDLE_VALUE) CloseHandle(m_log);
  // Append access puts each write at the end of the file. If opening fails, the handle is
  // INVALID_HANDLE_VALUE and write_line() does nothing.
  m_log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
}

void Engine::write_line(const std::string& line) {
  if (m_log == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(m_log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::vector<std::string> Engine::calls_starting(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const auto& call : m_calls) {
    if (std::string_view{call}.substr(0, prefix.size()) == prefix) found.push_back(call);
  }
  return found;
}

void Engine::note(std::string line) {
  write_line("engine: " + line);
  m_calls.push_back("engine: " + std::move(line));
}

HRESULT Engine::enter(const std::string& method, const std::string& arguments) {
  std::string line = method + "(" + arguments + ")";
  auto failure = m_failures.find(method);
  if (failure != m_failures.end() && failure->second.skip > 0) {
    --failure->second.skip;
    // Pointing at end() makes this call count as a success in both the record and the result.
    failure = m_failures.end();
  }
  if (failure != m_failures.end()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(failure->second.hr));
    line += std::string(" -> ") + hex;
  }
  write_line(line);
  m_calls.push_back(std::move(line));
  return failure != m_failures.end() ? failure->second.hr : S_OK;
}

HRESULT Engine::note_unimplemented(const std::string& method) {
  write_line("unimplemented: " + method);
  m_unimplemented.push_back(method);
  m_calls.push_back("unimplemented: " + method);
  return E_NOTIMPL;
}

QueryAnswer Engine::query_answer(const char* const* chain_names, std::size_t index, HRESULT& failure) const {
  // A removed interface takes the later ones of its chain with it.
  for (std::size_t i = 0; i <= index; ++i) {
    // In a chain A, B, C, removing B makes B and C absent while A is still given. Absence is
    // checked first, so it wins over a null or failed answer.
    if (m_removed.count(chain_names[i]) != 0) return QueryAnswer::Absent;
  }
  const std::string name = chain_names[index];
  if (m_null_queries.count(name) != 0) return QueryAnswer::Null;
  const auto failed = m_failed_queries.find(name);
  if (failed != m_failed_queries.end()) {
    failure = failed->second;
    return QueryAnswer::Fail;
  }
  return QueryAnswer::Give;
}

void Engine::record_query(const char* name, QueryAnswer answer) {
  // Indexed by QueryAnswer, so the order must match Give, Absent, Null, Fail.
  static constexpr const char* ANSWERS[] = {"", " -> absent", " -> null", " -> failed"};
  std::string line = std::string("QueryInterface(") + name + ")" + ANSWERS[static_cast<int>(answer)];
  write_line(line);
  m_calls.push_back(std::move(line));
}

void Engine::live(const char* kind, int change) {
  auto& count = m_live[kind];
  count = static_cast<std::size_t>(static_cast<long long>(count) + change);
  // Dropping a kind at zero leaves only kinds that still have objects in the map.
  if (count == 0) m_live.erase(kind);
}

std::size_t Engine::live_objects() const {
  std::size_t total = 0;
  for (const auto& [kind, count] : m_live) total += count;
  return total;
}

void Engine::remove(Environment* environment) {
  std::erase(m_environments, environment);
}
void Engine::remove(Controller* controller) { std::erase(m_controllers, controller); }
void Engine::remove(WebView* webview) { std::erase(m_webviews, webview); }

void Engine::ensure_window() {
  if (m_window != nullptr) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Engine::window_proc;
  window_class.hInstance = this_module();
  window_class.lpszClassName = WINDOW_CLASS;
  RegisterClassExW(&window_class);
  m_window = CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             this_module(), nullptr);
  SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void Engine::post(std::function<void()> task) {
  ensure_window();
  m_tasks.push_back(std::move(task));
  // At most one WAKE is outstanding. If posting fails the flag stays false and the task stays
  // queued, so the next post() tries again.
  if (!m_wake_posted && m_window != nullptr) {
    m_wake_posted = PostMessageW(m_window, WAKE, 0, 0) != 0;
  }
}

std::size_t Engine::run_pending() {
  std::size_t ran = 0;
  while (!m_tasks.empty()) {
    auto task = std::move(m_tasks.front());
    // The task leaves the queue before it runs, so it may post more; those run in this same loop
    // and are counted.
    m_tasks.pop_front();
    task();
    ++ran;
  }
  return ran;
}

LRESULT CALLBACK Engine::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WAKE) {
    auto* self = reinterpret_cast<Engine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      self->m_wake_posted = false;
      // One task per message, as the engine raises one event at a time;
      // the rest come on the next turns of the loop.
      if (!self->m_tasks.empty()) {
        auto task = std::move(self->m_tasks.front());
        self->m_tasks.pop_front();
        // The next WAKE goes out before the task runs, so the remaining tasks still get their turn
        // if this one pumps messages itself.
        if (!self->m_tasks.empty()) self->m_wake_posted = PostMessageW(window, WAKE, 0, 0) != 0;
        task();
      }
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Engine& engine() {
  // Never deleted, so an object released late in shutdown can still lower its live count through
  // LiveMark.
  static Engine* the_engine = new Engine;  // lives as long as the process
  return *the_engine;
}

}  // namespace velmoria::test::standin
