/*
 * Checks that the built-in icon decodes to 512 x 512 RGBA (4 bytes per pixel). It also checks that
 * decode_png fails with a non-empty error on empty bytes, a GIF signature, and a PNG signature cut
 * off after its first chunk length.
 */
#include "norvale/picker/icon.h"

#include <gtest/gtest.h>

namespace norvale::picker {
namespace {

TEST(PickerIcon, TheBuiltInIconDecodesTo512SquareRgba) {
  RgbaIcon icon = picker_icon();
  EXPECT_EQ(icon.width, 512u);
  EXPECT_EQ(icon.height, 512u);
  EXPECT_EQ(icon.rgba.size(), 512u * 512u * 4u);
}

TEST(DecodePng, RefusesWhatIsNotAPng) {
  const std::vector<unsigned char> cases[] = {
      {},
      {'G', 'I', 'F', '8', '9', 'a'},
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13},  // signature, then cut off
  };
  for (const auto& bytes : cases) {
    Result<RgbaIcon> icon = decode_png(bytes);
    EXPECT_FALSE(icon.ok());
    if (!icon.ok()) {
      EXPECT_FALSE(icon.error().empty());
    }
  }
}

}  // namespace
}  // namespace norvale::picker
