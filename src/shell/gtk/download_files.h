// The files of saved downloads: the name a download is saved under in the
// download folder, chosen so that no existing file is ever replaced, and the
// mode it keeps (never executable).
#pragma once

#include <string>
#include <string_view>

#include "shell/result.h"

namespace velmoria::shell::gtk {

// The name a suggested file name is saved under: its last path component,
// without control characters and without leading dots or spaces (so never a
// hidden file, "." or ".."), at most MAX_DOWNLOAD_NAME_BYTES bytes (cut at a
// character boundary, the extension kept); "download" when nothing is left.
[[nodiscard]] std::string download_file_name(std::string_view suggested);

inline constexpr std::size_t MAX_DOWNLOAD_NAME_BYTES = 200;

// The n-th alternative of a file name: n = 0 gives the name itself, n = 1
// "name (1).ext", n = 2 "name (2).ext", ... The extension is what follows
// the last dot (".tar" before it counts too: "a (1).tar.gz"); a name without
// one gets the number at its end.
[[nodiscard]] std::string numbered_file_name(std::string_view name, unsigned n);

// Creates a new, empty file in `directory` under the first alternative of
// `name` that does not exist yet (no existing file or link is opened or
// followed), readable and writable by its owner and readable by others as
// the umask allows, never executable. An alternative is also passed over
// while a file of its name followed by `companion_suffix` exists (when the
// suffix is not empty). Gives the file's path.
[[nodiscard]] Result<std::string> reserve_download_file(const std::string& directory,
                                                        std::string_view name,
                                                        std::string_view companion_suffix = {});

// Takes every execute bit (and set-id and sticky bit) off the regular file
// at `path`; a link is not followed. A failure is reported, nothing else
// changes.
Status strip_execute_bits(const std::string& path);

}  // namespace velmoria::shell::gtk
