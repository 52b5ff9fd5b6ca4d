// A COM handler object from a function, for the tests' own handlers and
// completions: Callback<Interface, Arguments...> implements Invoke.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

#include "standin.h"

namespace velmoria::test::standin {

// Turns a function object into a reference-counted COM handler and runs the message loop that gets
// such handlers called. A handler starts with one reference, which the returned Ref takes over,
// and deletes itself when the last one goes. Invoke passes the function's HRESULT straight back to
// the caller, so a test can make its handler fail.
template <class Interface, class... Arguments>
class Callback final : public Interface {
 public:
  explicit Callback(std::function<HRESULT(Arguments...)> function) : m_function(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return m_function(arguments...); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, iid_of<IUnknown>()) || IsEqualGUID(iid, iid_of<Interface>())) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }
  [[nodiscard]] ULONG references() const { return m_references; }

 private:
  std::function<HRESULT(Arguments...)> m_function;
  std::atomic<ULONG> m_references{1};
};

// type_identity_t stops deduction from the function, so callers name the interface and argument
// types and can pass a bare lambda.
template <class Interface, class... Arguments>
Ref<Callback<Interface, Arguments...>> callback(
    std::type_identity_t<std::function<HRESULT(Arguments...)>> function) {
  return Ref<Callback<Interface, Arguments...>>::adopt(new Callback<Interface, Arguments...>(std::move(function)));
}

// Runs the thread's messages until the engine has nothing left to do.
inline void pump() {
  // The bound ends the loop even when tasks keep posting more; reaching it returns with no error.
  for (int round = 0; round < 10000; ++round) {
    MSG message;
    bool any = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      any = true;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (!any && !engine().has_pending()) return;
  }
}

}  // namespace velmoria::test::standin
