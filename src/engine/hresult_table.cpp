// Message texts of the usual HResult codes, worded as the Windows message
// table words them, for platforms that have no such table.
#include <array>
#include <cstdio>
#include <string_view>

#include "engine/hresult.h"

namespace velmoria::engine {

namespace {

// The code is kept unsigned so that rows can be written as plain hexadecimal; the text views a
// string literal, which lives as long as the program.
struct Message {
  std::uint32_t code;
  std::string_view text;
};

// Gives the HRESULT form of a Win32 number: win32(2) is 0x80070002. The number is not masked, so
// it has to fit in 16 bits.
constexpr std::uint32_t win32(std::uint32_t code) { return 0x80070000u | code; }

// The array's length follows from its rows, so adding one needs no other change. Rows need no
// sorting, but where two share a code the first one answers.
constexpr std::array MESSAGES{
    Message{0x00000000u, "The operation completed successfully."},
    Message{0x00000001u, "Incorrect function."},
    Message{0x80004001u, "Not implemented"},
    Message{0x80004002u, "No such interface supported"},
    Message{0x80004003u, "Invalid pointer"},
    Message{0x80004004u, "Operation aborted"},
    Message{0x80004005u, "Unspecified error"},
    Message{0x8000FFFFu, "Catastrophic failure"},
    Message{0x80070005u, "Access is denied."},
    Message{0x80070006u, "The handle is invalid."},
    Message{0x8007000Eu, "Not enough memory resources are available to complete this operation."},
    Message{0x80070057u, "The parameter is incorrect."},
    Message{win32(1), "Incorrect function."},
    Message{win32(2), "The system cannot find the file specified."},
    Message{win32(3), "The system cannot find the path specified."},
    Message{win32(8), "Not enough memory resources are available to process this command."},
    Message{win32(21), "The device is not ready."},
    Message{win32(32),
            "The process cannot access the file because it is being used by another process."},
    Message{win32(50), "The request is not supported."},
    Message{win32(87), "The parameter is incorrect."},
    Message{win32(122), "The data area passed to a system call is too small."},
    Message{win32(170), "The requested resource is in use."},
    Message{win32(183), "Cannot create a file when that file already exists."},
    Message{win32(1168), "Element not found."},
    Message{win32(1223), "The operation was canceled by the user."},
    Message{win32(1460), "This operation returned because the timeout period expired."},
    Message{win32(4317), "The operation identifier is not valid."},
    Message{win32(5023), "The group or resource is not in the correct state to perform the "
                         "requested operation."},
};

}  // namespace

std::string hresult_message(HResult hr) {
  // HResult is signed and failures are negative, so the code is turned into its unsigned bit
  // pattern before it is compared: HR_E_POINTER becomes 0x80004003.
  const auto code = static_cast<std::uint32_t>(hr);
  for (const Message& message : MESSAGES) {
    if (message.code == code) return std::string{message.text};
  }
  // A code without a row still names itself: 0x80070004 gives "Unknown error 0x80070004".
  return unknown_hresult_message(hr);
}

}  // namespace velmoria::engine
