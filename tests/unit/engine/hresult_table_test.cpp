// Our own message table, for platforms without the system's.
#include "engine/hresult.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmoria::engine {
namespace {

struct MessageCase {
  HResult hr;
  const char* hex;
  const char* message;
};

TEST(HresultMessage, UsualCodesAreWordedAsTheSystemWordsThem) {
  const std::vector<MessageCase> cases{
      {HR_S_OK, "0x00000000", "The operation completed successfully."},
      {HR_E_NOTIMPL, "0x80004001", "Not implemented"},
      {HR_E_NOINTERFACE, "0x80004002", "No such interface supported"},
      {HR_E_POINTER, "0x80004003", "Invalid pointer"},
      {HR_E_ABORT, "0x80004004", "Operation aborted"},
      {HR_E_FAIL, "0x80004005", "Unspecified error"},
      {HR_E_UNEXPECTED, "0x8000FFFF", "Catastrophic failure"},
      {HR_E_ACCESSDENIED, "0x80070005", "Access is denied."},
      {HR_E_HANDLE, "0x80070006", "The handle is invalid."},
      {HR_E_OUTOFMEMORY, "0x8007000E",
       "Not enough memory resources are available to complete this operation."},
      {HR_E_INVALIDARG, "0x80070057", "The parameter is incorrect."},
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

}  // namespace
}  // namespace velmoria::engine
