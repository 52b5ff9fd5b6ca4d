// COM handler objects for the engine's events and completions: one small
// class, a std::function behind an Invoke, with thread-safe reference
// counting. The engine holds the references it needs; the object deletes
// itself when the last one goes. A function that throws answers E_FAIL: no
// exception crosses into the engine.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "shell/win32/com_ptr.h"

namespace velmoria::shell::win32 {

// `Interface` is the SDK's handler interface (one Invoke), `Iid` its IID.
template <class Interface, const IID& Iid, class... Args>
class ComHandler final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  explicit ComHandler(Function function) : m_function(std::move(function)) {}
  ComHandler(const ComHandler&) = delete;
  ComHandler& operator=(const ComHandler&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_references.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = m_references.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    if (!m_function) return S_OK;
    try {
      return m_function(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~ComHandler() = default;
  std::atomic<ULONG> m_references{1};
  Function m_function;
};

namespace detail {
// The Invoke parameters of a handler interface.
template <class Method>
struct InvokeOf;
template <class C, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
  template <class Interface, const IID& Iid>
  using Handler = ComHandler<Interface, Iid, Args...>;
};
}  // namespace detail

// A new handler object for `Interface` around `function`, with the one
// reference the caller holds.
template <class Interface, const IID& Iid, class F>
[[nodiscard]] ComPtr<Interface> make_handler(F&& function) {
  using Handler = typename detail::InvokeOf<decltype(&Interface::Invoke)>::template Handler<Interface, Iid>;
  return ComPtr<Interface>::adopt(new Handler(typename Handler::Function(std::forward<F>(function))));
}

}  // namespace velmoria::shell::win32
