// What the generated stubs (generate_stubs.py) build on: a COM pointer,
// the list of handlers of one event, and the hooks through which every
// stubbed method reaches the stand-in engine (recording, made-up failures).
#pragma once

#include <windows.h>

#include <EventToken.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmoria::test::standin {

class Engine;

// Owns one reference to a COM object.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes a reference of its own.
  explicit Ref(T* object) : m_object(object) {
    if (m_object != nullptr) m_object->AddRef();
  }
  // Takes over a reference that the caller holds.
  static Ref adopt(T* object) {
    Ref ref;
    ref.m_object = object;
    return ref;
  }
  Ref(const Ref& other) : Ref(other.m_object) {}
  // From a Ref of a derived class (a Com<Impl> to its Impl or interface).
  template <class U>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}
  Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (T* object = std::exchange(m_object, nullptr)) object->Release();
  }
  [[nodiscard]] T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // For an out parameter: drops what is held and gives its address.
  T** put() {
    reset();
    return &m_object;
  }
  // A new reference for an out parameter of the caller's.
  T* copy() const {
    if (m_object != nullptr) m_object->AddRef();
    return m_object;
  }

 private:
  T* m_object = nullptr;
};

// The handlers registered for one event, in registration order.
template <class Handler>
class EventSource {
 public:
  void add(std::int64_t token, Handler* handler) { m_entries.push_back({token, Ref<Handler>(handler)}); }
  bool remove(std::int64_t token) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->token == token) {
        m_entries.erase(it);
        return true;
      }
    }
    return false;
  }
  [[nodiscard]] std::size_t size() const { return m_entries.size(); }
  void clear() { m_entries.clear(); }

  // Calls every handler in order, as the engine does; what they return does
  // not stop the others. Returns the first failure, or S_OK.
  template <class Sender, class Args>
  HRESULT raise(Sender* sender, Args* args) {
    // A handler may add or remove handlers while it runs.
    const std::vector<Entry> entries = m_entries;
    HRESULT first = S_OK;
    for (const auto& entry : entries) {
      const HRESULT hr = entry.handler->Invoke(sender, args);
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
  }

 private:
  struct Entry {
    std::int64_t token;
    Ref<Handler> handler;
  };
  std::vector<Entry> m_entries;
};

// Reached by every stubbed method. A hand-written class sets m_engine.
class StubHooks {
 public:
  virtual ~StubHooks() = default;
  [[nodiscard]] Engine& engine() const { return *m_engine; }

 protected:
  explicit StubHooks(Engine& engine) : m_engine(&engine) {}
  // A method the stand-in does not model: recorded, E_NOTIMPL.
  HRESULT unimplemented(const char* method);
  // Recorded; the made-up failure for `method` (Engine::fail), else S_OK.
  HRESULT enter(const std::string& method);

  template <class Handler>
  HRESULT add_handler(const char* event, EventSource<Handler>& source, Handler* handler,
                      EventRegistrationToken* token) {
    const HRESULT hr = enter(add_method(event));
    if (FAILED(hr)) return hr;
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = next_token();
    source.add(token->value, handler);
    return S_OK;
  }
  template <class Handler>
  HRESULT remove_handler(const char* event, EventSource<Handler>& source, EventRegistrationToken token) {
    const HRESULT hr = enter(remove_method(event));
    if (FAILED(hr)) return hr;
    source.remove(token.value);
    return S_OK;
  }

 private:
  static std::string add_method(const char* event);
  static std::string remove_method(const char* event);
  std::int64_t next_token();

  Engine* m_engine;
};

}  // namespace velmoria::test::standin
