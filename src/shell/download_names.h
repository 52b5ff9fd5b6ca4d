// The names saved downloads get in the user's download folder: a plain file
// name made from what the page or server suggested, and the first numbered
// alternative of it that is free, so that no existing file is ever replaced.
// The folder is reached through DownloadFolder, which each platform provides
// (see posix/download_folder.h); this file holds the rule itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace velmoria::shell {

inline constexpr std::size_t MAX_DOWNLOAD_NAME_BYTES = 200;

// The name a suggested file name is saved under: its last path component
// ('/' and '\\' both separate), without control characters and without
// leading dots or spaces (so never a hidden file, "." or ".."), nor trailing
// dots or spaces, at most MAX_DOWNLOAD_NAME_BYTES bytes (cut at a UTF-8
// character boundary, the extension kept); "download" when nothing is left.
[[nodiscard]] std::string download_file_name(std::string_view suggested);

// The n-th alternative of a file name: n = 0 gives the name itself, n = 1
// "name (1).ext", n = 2 "name (2).ext", ... The extension is what follows
// the last dot (".tar" before it counts too: "a (1).tar.gz"); a name without
// one gets the number at its end.
[[nodiscard]] std::string numbered_file_name(std::string_view name, unsigned n);

// A folder that downloads are saved into, by entry name.
class DownloadFolder {
 public:
  virtual ~DownloadFolder() = default;
  // Whether an entry of that name is there (a link counts, and is not
  // followed).
  [[nodiscard]] virtual bool has_entry(const std::string& name) = 0;
  // Makes a new, empty file of that name, never opening or following what
  // is there: true when made, false when the name is taken, an error for
  // any other failure.
  [[nodiscard]] virtual Result<bool> create_new_file(const std::string& name) = 0;
};

// Enough tries for any real folder; a folder that still has no free name
// after them is not worth filling further.
inline constexpr unsigned MAX_DOWNLOAD_NAME_TRIES = 10'000;

// Makes a new, empty file in `folder` under the first alternative of `name`
// that is free (numbered_file_name), and gives that alternative. An
// alternative is also passed over while an entry of its name followed by
// `companion_suffix` is there (when the suffix is not empty: the engine's
// partial file beside a download). Fails when the folder fails, or after
// MAX_DOWNLOAD_NAME_TRIES taken names.
[[nodiscard]] Result<std::string> reserve_download_name(DownloadFolder& folder, std::string_view name,
                                                        std::string_view companion_suffix = {});

}  // namespace velmoria::shell
