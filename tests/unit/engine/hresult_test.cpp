#include "engine/hresult.h"

#include <gtest/gtest.h>

namespace velmoria::engine {
namespace {

TEST(HresultMessage, AnUnknownCodeGetsAGenericTextNamingIt) {
  const HResult unknown = static_cast<HResult>(0x8ABC0123u);
  EXPECT_EQ(hresult_hex(unknown), "0x8ABC0123");
  EXPECT_EQ(hresult_message(unknown), "Unknown error 0x8ABC0123");
}

TEST(HresultFromWin32, MapsIntoTheWin32Facility) {
  EXPECT_EQ(hresult_from_win32(0), HR_S_OK);
  EXPECT_EQ(hresult_from_win32(5), HR_E_ACCESSDENIED);
  EXPECT_EQ(hresult_from_win32(87), HR_E_INVALIDARG);
  EXPECT_TRUE(failed(hresult_from_win32(1)));
}

}  // namespace
}  // namespace velmoria::engine
