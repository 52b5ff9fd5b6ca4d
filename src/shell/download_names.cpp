/*
 * Turns a suggested name into a plain file name and claims a free variant of it in a folder.
 * Cleaning and numbering work on strings alone; only reserve_download_name touches the folder, and
 * it expects a name that has already been cleaned, as it does no cleaning itself.
 */
#include "shell/download_names.h"

#include <utility>

namespace velmoria::shell {

namespace {

// The byte count of `text` cut to at most `limit` bytes at a UTF-8 character
// boundary.
std::size_t utf8_cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // Continuation bytes look like 10xxxxxx: a limit that falls inside a three-byte character steps
  // back to its first byte, which is then left out.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Where the extension of a file name starts (name.size() when it has none).
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  const std::string_view stem = name.substr(0, dot);
  // For "a.tar.gz" the dot is at 5 and the stem is "a.tar", so the extension starts at 1. The stem
  // must be longer than ".tar" itself, or nothing would be left before the extension.
  if (stem.size() > 4 && stem.substr(stem.size() - 4) == ".tar") return dot - 4;
  return dot;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    name.push_back(c);
  }
  // Runs after the control characters are gone, since one of them could stand before a leading
  // dot.
  const std::size_t first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.empty()) return "download";
  if (name.size() > MAX_DOWNLOAD_NAME_BYTES) {
    const std::size_t ext = extension_start(name);
    std::string_view extension = std::string_view{name}.substr(ext);
    // An extension over 50 bytes is dropped, which leaves the stem at least 150 of the 200 bytes
    // and keeps the subtraction below from wrapping. With ".pdf" the stem gets 196.
    if (extension.size() > MAX_DOWNLOAD_NAME_BYTES / 4) extension = {};
    const std::string_view stem = std::string_view{name}.substr(0, ext);
    std::string cut{stem.substr(0, utf8_cut(stem, MAX_DOWNLOAD_NAME_BYTES - extension.size()))};
    cut += extension;
    name = std::move(cut);
  }
  return name;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string{name};
  const std::size_t ext = extension_start(name);
  std::string out{name.substr(0, ext)};
  out += " (" + std::to_string(n) + ")";
  out += name.substr(ext);
  return out;
}

Result<std::string> reserve_download_name(DownloadFolder& folder, std::string_view name,
                                          std::string_view companion_suffix) {
  for (unsigned n = 0; n < MAX_DOWNLOAD_NAME_TRIES; ++n) {
    std::string candidate = numbered_file_name(name, n);
    // Checked before the file is made, so a skipped candidate leaves no empty file behind.
    if (!companion_suffix.empty() && folder.has_entry(candidate + std::string{companion_suffix})) continue;
    // Making the file is itself the test for a free name, so nothing can take the name between a
    // check and its use.
    Result<bool> made = folder.create_new_file(candidate);
    if (!made) return made.error();
    if (made.value()) return candidate;
  }
  return Error{"no free name for the download"};
}

}  // namespace velmoria::shell
