// The COM handler objects the backend gives the engine: reference counting,
// QueryInterface, and what Invoke passes on.
#include "shell/win32/com_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace velmoria::shell::win32 {
namespace {

using Handler = ICoreWebView2NavigationCompletedEventHandler;

TEST(ComHandler, CountsReferencesAndGoesWithTheLastOne) {
  // After the move below, the handler's function owns the only strong reference, so watch expires
  // exactly when the handler object is destroyed.
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  auto handler = make_handler<Handler, IID_ICoreWebView2NavigationCompletedEventHandler>(
      [alive = std::move(alive)](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
        return S_OK;
      });
  // A plain pointer adds no reference. The count starts at 1 for the handle, so AddRef answers 2
  // and Release 1.
  Handler* raw = handler.get();
  EXPECT_EQ(raw->AddRef(), 2u);  // the caller's one, and this
  EXPECT_EQ(raw->Release(), 1u);
  // The engine takes a reference of its own and keeps the object alive.
  raw->AddRef();
  // Gives up the handle's reference, taking the count from 2 to 1. The last Release answers 0 and
  // destroys the object, after which raw must not be used.
  handler.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_TRUE(watch.expired());
}

TEST(ComHandler, AnswersForIUnknownAndItsOwnInterfaceOnly) {
  auto handler = make_handler<Handler, IID_ICoreWebView2NavigationCompletedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT { return S_OK; });
  struct Query {
    const IID* iid;
    bool answered;
  };
  for (const Query& q : {Query{&IID_IUnknown, true}, Query{&IID_ICoreWebView2NavigationCompletedEventHandler, true},
                         Query{&IID_ICoreWebView2ContentLoadingEventHandler, false},
                         Query{&IID_ICoreWebView2, false}}) {
    // Starts as a non-null value, so the nullptr expected after a refused query proves that
    // QueryInterface cleared it, as COM requires.
    void* out = reinterpret_cast<void*>(1);
    const HRESULT hr = handler->QueryInterface(*q.iid, &out);
    if (q.answered) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(out, static_cast<void*>(handler.get()));
      // Without this Release each answered query would leave a reference behind, and the handler
      // would outlive its handle.
      EXPECT_EQ(handler->Release(), 1u);  // the query added one
    } else {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
  }
  // With nowhere to write the result, the call must answer E_POINTER and not write through the
  // null pointer.
  EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(ComHandler, InvokePassesTheArgumentsAndTheAnswerBack) {
  ICoreWebView2* seen_sender = nullptr;
  // A made-up address that is compared and never dereferenced.
  auto* sender = reinterpret_cast<ICoreWebView2*>(0x1234);
  auto handler = make_handler<Handler, IID_ICoreWebView2NavigationCompletedEventHandler>(
      [&](ICoreWebView2* s, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
        seen_sender = s;
        // A distinctive code, so that neither a fixed S_OK nor the E_FAIL used for exceptions
        // could pass for the function's own answer.
        return E_ACCESSDENIED;
      });
  EXPECT_EQ(handler->Invoke(sender, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(seen_sender, sender);

  // Completion handlers carry a result code and an object.
  HRESULT seen = S_OK;
  // Two codes travel separately here: the failure goes in as the operation's result, while the
  // S_OK that comes back is the function's own answer.
  auto completed = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](HRESULT result, ICoreWebView2Environment*) -> HRESULT {
        seen = result;
        return S_OK;
      });
  EXPECT_EQ(completed->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr), S_OK);
  EXPECT_EQ(seen, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Exceptions must not cross a COM call, whose caller expects an HRESULT, so Invoke catches what
// the function throws and answers E_FAIL.
TEST(ComHandler, AThrowingFunctionAnswersFailureAndNothingCrossesIntoTheEngine) {
  auto handler = make_handler<Handler, IID_ICoreWebView2NavigationCompletedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
        throw std::runtime_error("inside a handler");
      });
  EXPECT_EQ(handler->Invoke(nullptr, nullptr), E_FAIL);
}

}  // namespace
}  // namespace velmoria::shell::win32
