// The backend's tests run on a thread in a single-threaded apartment, as the
// program's UI thread does.
#include <objbase.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = RUN_ALL_TESTS();
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
