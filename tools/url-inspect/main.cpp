// url-inspect: reads JSON lines {"input": "...", "base": "..."} on standard
// input and writes one JSON line per request with the parsed URL's fields.
#include <iostream>
#include <string>

#include "inspect.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << velmoria::url::inspect_line(line) << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
