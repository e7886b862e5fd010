// Built-in page tables are stored compressed; this expands one page.
#pragma once

#include <span>
#include <string>

#include "norvale/common/result.h"

namespace norvale::webview {

// Expands Brotli (RFC 7932) data.
Result<std::string> brotli_expand(std::span<const unsigned char> compressed);

}  // namespace norvale::webview
