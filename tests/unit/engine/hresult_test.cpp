#include "engine/hresult.h"

#include <gtest/gtest.h>

namespace velmoria::engine {
namespace {

struct MessageCase {
  HRESULT hr;
  const char* hex;
  const char* message;
};

TEST(HresultMessage, UsualCodesAreWordedAsTheSystemWordsThem) {
  const std::vector<MessageCase> cases{
      {S_OK, "0x00000000", "The operation completed successfully."},
      {E_NOTIMPL, "0x80004001", "Not implemented"},
      {E_NOINTERFACE, "0x80004002", "No such interface supported"},
      {E_POINTER, "0x80004003", "Invalid pointer"},
      {E_ABORT, "0x80004004", "Operation aborted"},
      {E_FAIL, "0x80004005", "Unspecified error"},
      {E_UNEXPECTED, "0x8000FFFF", "Catastrophic failure"},
      {E_ACCESSDENIED, "0x80070005", "Access is denied."},
      {E_HANDLE, "0x80070006", "The handle is invalid."},
      {E_OUTOFMEMORY, "0x8007000E",
       "Not enough memory resources are available to complete this operation."},
      {E_INVALIDARG, "0x80070057", "The parameter is incorrect."},
      {hresult_from_win32(2), "0x80070002", "The system cannot find the file specified."},
      {hresult_from_win32(183), "0x800700B7",
       "Cannot create a file when that file already exists."},
      {hresult_from_win32(1168), "0x80070490", "Element not found."},
      {hresult_from_win32(1460), "0x800705B4",
       "This operation returned because the timeout period expired."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hresult_hex(c.hr), c.hex);
    EXPECT_EQ(hresult_message(c.hr), c.message) << c.hex;
  }
}

TEST(HresultMessage, AnUnknownCodeGetsAGenericTextNamingIt) {
  const HRESULT unknown = static_cast<HRESULT>(0x8ABC0123u);
  EXPECT_EQ(hresult_hex(unknown), "0x8ABC0123");
  EXPECT_EQ(hresult_message(unknown), "Unknown error 0x8ABC0123");
}

TEST(HresultFromWin32, MapsIntoTheWin32Facility) {
  EXPECT_EQ(hresult_from_win32(0), S_OK);
  EXPECT_EQ(hresult_from_win32(5), E_ACCESSDENIED);
  EXPECT_EQ(hresult_from_win32(87), E_INVALIDARG);
  EXPECT_TRUE(FAILED(hresult_from_win32(1)));
}

}  // namespace
}  // namespace velmoria::engine
