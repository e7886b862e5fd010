// The picker's window icon, built into the program.
#pragma once

#include <span>

#include "norvale/common/result.h"
#include "norvale/common/rgba_icon.h"

namespace norvale::picker {

// Decodes PNG bytes to 8-bit RGBA, whatever the PNG's own pixel format.
Result<RgbaIcon> decode_png(std::span<const unsigned char> png);

// The built-in icon; stops with "launcher/assets/icon.png must be valid PNG:
// <reason>" and status 101 when it cannot be decoded.
RgbaIcon picker_icon();

}  // namespace norvale::picker
