// Build tool: scales the application icon down to the window icon and writes
// it as raw RGBA bytes (rows from top to bottom), ready to be embedded.
//   make_window_icon <icon.png> <out.rgba> <size>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <stb_image.h>
#include <stb_image_resize.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_window_icon <icon.png> <out.rgba> <size>\n");
    return 2;
  }
  const int size = std::atoi(argv[3]);
  if (size <= 0) {
    std::fprintf(stderr, "make_window_icon: bad size: %s\n", argv[3]);
    return 2;
  }
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(argv[1], &width, &height, &channels, 4);
  if (pixels == nullptr) {
    std::fprintf(stderr, "make_window_icon: cannot read %s: %s\n", argv[1], stbi_failure_reason());
    return 1;
  }
  std::vector<unsigned char> out(static_cast<std::size_t>(size) * size * 4);
  // sRGB-aware, alpha-weighted filtering: edges of the rounded square stay clean.
  int ok = stbir_resize_uint8_srgb(pixels, width, height, 0, out.data(), size, size, 0, 4, 3, 0);
  stbi_image_free(pixels);
  if (!ok) {
    std::fprintf(stderr, "make_window_icon: resize failed\n");
    return 1;
  }
  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "make_window_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
