// Opening URLs and revealing files with the desktop, for the page channels.
#pragma once

#include <filesystem>
#include <string_view>

#include "norvale/common/result.h"

namespace norvale::shell {

// Starts the desktop's handler for `url` without waiting for it; the text is
// only ever the item to open. Fails with "failed to open URL: " + the reason.
Status open_url(std::string_view url);

// Shows `path` in the file manager without waiting. Fails with
// "failed to reveal file: " + the reason.
Status reveal_file(const std::filesystem::path& path);

}  // namespace norvale::shell
