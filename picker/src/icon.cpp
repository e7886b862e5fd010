/*
 * Turns PNG bytes into 8-bit RGBA: decode_png checks the PNG signature, then decodes with
 * stb_image; picker_icon runs it on the bytes built into the program and stops the program when
 * they do not decode.
 */
#include "norvale/picker/icon.h"

#include <stb_image.h>

#include <algorithm>
#include <array>
#include <memory>

#include "norvale/common/embedded_file.h"
#include "norvale/common/fatal.h"

NORVALE_EMBEDDED_FILE(norvale_picker_icon_png);

namespace norvale::picker {

Result<RgbaIcon> decode_png(std::span<const unsigned char> png) {
  // stb_image reads many formats; only PNG is accepted here.
  constexpr std::array<unsigned char, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
    return Error{"not a PNG file"};
  }
  int width = 0, height = 0, channels = 0;
  // Requesting 4 components makes stb_image convert any PNG pixel format to RGBA, so the copy
  // below takes width × height × 4 bytes, e.g. 16384 for 64×64; the unique_ptr frees the buffer on
  // every return.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4),
      stbi_image_free);
  if (!pixels) return Error{stbi_failure_reason() ? stbi_failure_reason() : "cannot decode"};
  RgbaIcon icon;
  icon.width = static_cast<std::uint32_t>(width);
  icon.height = static_cast<std::uint32_t>(height);
  icon.rgba.assign(pixels.get(), pixels.get() + std::size_t{icon.width} * icon.height * 4);
  return icon;
}

RgbaIcon picker_icon() {
  Result<RgbaIcon> icon = decode_png({norvale_picker_icon_png, norvale_picker_icon_png_size});
  if (!icon) exit_with_message("launcher/assets/icon.png must be valid PNG: " + icon.error(), 101);
  return std::move(icon).value();
}

}  // namespace norvale::picker
