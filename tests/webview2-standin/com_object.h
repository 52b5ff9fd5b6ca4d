// The IUnknown half of every stand-in object: reference counting, and
// QueryInterface over the chain of its generated stub, where the test can
// take an interface away, make a query succeed without an object, or fail.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "standin_stubs.h"

namespace velmoria::test::standin {

// How the engine answers one query (Engine::query_answer).
enum class QueryAnswer { Give, Absent, Null, Fail };

// Counts the object among the live ones while it exists.
class LiveMark {
 public:
  LiveMark(Engine& engine, const char* kind);
  ~LiveMark();
  LiveMark(const LiveMark&) = delete;
  LiveMark& operator=(const LiveMark&) = delete;

 private:
  Engine& m_engine;
  const char* m_kind;
};

QueryAnswer query_answer(Engine& engine, const char* const* chain_names, std::size_t index, HRESULT& failure);
void record_query(Engine& engine, const char* name, QueryAnswer answer);

// Impl derives from a generated Stub<I>; Com<Impl> is the object made.
template <class Impl>
class Com final : public Impl {
 public:
  template <class... A>
  explicit Com(Engine& engine, const char* kind, A&&... args)
      : Impl(engine, std::forward<A>(args)...), m_live(engine, kind) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(iid, iid_of<IUnknown>())) {
      *object = static_cast<typename Impl::Top*>(this);
      AddRef();
      return S_OK;
    }
    constexpr std::size_t count = sizeof Impl::CHAIN / sizeof Impl::CHAIN[0];
    for (std::size_t i = 0; i < count; ++i) {
      if (!IsEqualGUID(iid, Impl::CHAIN[i])) continue;
      HRESULT failure = E_FAIL;
      const QueryAnswer answer = query_answer(this->engine(), Impl::CHAIN_NAMES, i, failure);
      record_query(this->engine(), Impl::CHAIN_NAMES[i], answer);
      switch (answer) {
        case QueryAnswer::Give:
          *object = static_cast<typename Impl::Top*>(this);
          AddRef();
          return S_OK;
        case QueryAnswer::Absent:
          return E_NOINTERFACE;
        case QueryAnswer::Null:
          return S_OK;
        case QueryAnswer::Fail:
          return failure;
      }
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> m_references{1};
  LiveMark m_live;
};

// A new object with one reference, held by the Ref returned.
template <class Impl, class... A>
Ref<Com<Impl>> make(Engine& engine, const char* kind, A&&... args) {
  return Ref<Com<Impl>>::adopt(new Com<Impl>(engine, kind, std::forward<A>(args)...));
}

}  // namespace velmoria::test::standin
