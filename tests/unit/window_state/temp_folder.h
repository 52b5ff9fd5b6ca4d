// A fresh folder under the test temp directory, removed with its content.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace velmoria::app::testing_support {

// Owns one directory for as long as the object lives: the constructor creates it and the
// destructor deletes the whole tree. Copying is deleted because two owners would both delete the
// same tree.
class TempFolder {
 public:
  TempFolder() {
#ifdef _WIN32
    // No mkdtemp: a random name, created only when it is new.
    std::random_device entropy;
    for (int attempt = 0; attempt < 16 && m_path.empty(); ++attempt) {
      const auto candidate =
          std::filesystem::path(::testing::TempDir()) / ("wstate-" + std::to_string(entropy()));
      // With an error_code, create_directory does not throw. It returns false for a folder that
      // already exists, so a taken name leaves m_path empty and the loop tries another.
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) m_path = candidate;
    }
    if (m_path.empty()) ADD_FAILURE() << "no temporary folder";
#else
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "wstate-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer, and
    // pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern;
#endif
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    // A throw from a destructor would end the test program, so a failed removal is dropped here.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts direct children without descending; the iterator skips "." and "..". A result of 1 after
// a write means that no temporary file stayed beside the target.
inline std::size_t entry_count(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

}  // namespace velmoria::app::testing_support
