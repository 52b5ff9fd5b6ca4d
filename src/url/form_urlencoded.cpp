// The application/x-www-form-urlencoded byte serializer.
#include "url/percent_encode.h"
#include "url/url.h"

namespace velmoria::url {

// Works byte by byte: a space becomes '+', and the encode set decides which other bytes turn into
// %XX. Escapes can outgrow the reserved size.
std::string form_urlencoded_serialize_bytes(std::string_view bytes) {
  std::string output;
  output.reserve(bytes.size());
  for (char c : bytes) {
    if (c == ' ') {
      output.push_back('+');
    } else {
      append_percent_encoded(output, static_cast<unsigned char>(c), FORM_URLENCODED_PERCENT_ENCODE_SET);
    }
  }
  return output;
}

}  // namespace velmoria::url
