// TIFF through libtiff, from memory. Plain grey and RGB images of 8 or 16
// bits are read by scanline, so unassociated alpha stays exact; everything
// else goes through libtiff's RGBA interface, whose output is premultiplied
// and is un-premultiplied here.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

struct Source {
  Bytes data;
  std::uint64_t position = 0;
  std::string error;  // the first error libtiff reports
};

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* s = static_cast<Source*>(handle);
  if (size < 0 || s->position >= s->data.size()) return 0;
  const std::uint64_t left = s->data.size() - s->position;
  const std::uint64_t n = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(size));
  std::memcpy(buffer, s->data.data() + s->position, n);
  s->position += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<Source*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->position;
  if (whence == SEEK_END) base = s->data.size();
  s->position = base + offset;
  return s->position;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<Source*>(handle)->data.size(); }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* s = static_cast<Source*>(user_data);
  if (s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    s->error = text;
  }
  return 1;  // handled: libtiff's global handler would print to standard error
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

Error tiff_error(const Source& source, std::string_view fallback) {
  return Error{"TIFF: " + (source.error.empty() ? std::string(fallback) : source.error)};
}

// Grey or RGB, optional alpha, contiguous, 8 or 16 bits, in strips.
bool is_plain(TIFF* tif, std::uint16_t& photometric, std::uint16_t& samples, std::uint16_t& bits,
              bool& alpha, bool& associated) {
  std::uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT) return false;
  if (bits != 8 && bits != 16) return false;
  const std::uint16_t colour = photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_MINISBLACK &&
      photometric != PHOTOMETRIC_MINISWHITE)
    return false;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (samples != colour + extra_count || extra_count > 1) return false;
  alpha = extra_count == 1;
  associated = alpha && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  return true;
}

Result<RgbaIcon> read_scanlines(TIFF* tif, Source& source, std::uint32_t width, std::uint32_t height,
                                std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits,
                                bool alpha, bool associated) {
  const tmsize_t line_size = TIFFScanlineSize(tif);
  const std::size_t needed = std::size_t{width} * samples * (bits / 8);
  if (line_size <= 0 || static_cast<std::size_t>(line_size) < needed) return tiff_error(source, "bad scanline size");
  std::vector<std::uint8_t> line(static_cast<std::size_t>(line_size));
  RgbaIcon icon = blank_icon(width, height);
  const bool grey = photometric != PHOTOMETRIC_RGB;
  const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return tiff_error(source, "cannot read scanline");
    std::uint8_t* out = icon.rgba.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t v[4] = {0, 0, 0, 255};
      for (std::uint16_t s = 0; s < samples; ++s) {
        const std::size_t index = std::size_t{x} * samples + s;
        std::uint8_t value;
        if (bits == 8) {
          value = line[index];
        } else {
          std::uint16_t wide;
          std::memcpy(&wide, line.data() + index * 2, 2);
          value = from_16_bit(wide);
        }
        v[s] = value;
      }
      if (grey) {
        std::uint8_t g = inverted ? static_cast<std::uint8_t>(255 - v[0]) : v[0];
        const std::uint8_t a = alpha ? v[1] : 255;
        v[0] = v[1] = v[2] = g;
        v[3] = a;
      } else if (!alpha) {
        v[3] = 255;
      }
      std::memcpy(out + std::size_t{x} * 4, v, 4);
    }
  }
  if (associated) unpremultiply(icon);
  return icon;
}

Result<RgbaIcon> read_rgba(TIFF* tif, Source& source, std::uint32_t width, std::uint32_t height) {
  char reason[1024] = {0};
  if (!TIFFRGBAImageOK(tif, reason)) return Error{std::string("TIFF: ") + reason};
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return tiff_error(source, "cannot decode image");
  RgbaIcon icon = blank_icon(width, height);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    icon.rgba[i * 4] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
    icon.rgba[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
    icon.rgba[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
    icon.rgba[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(raster[i]));
  }
  unpremultiply(icon);
  return icon;
}

}  // namespace

Result<RgbaIcon> decode_tiff(Bytes data) {
  Source source{data, 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return Error{"TIFF: out of memory"};
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &source);
  // No single buffer libtiff allocates for one icon needs more than this.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxIconPixels * 8));
  // "m": never memory-map; the bytes are already in memory.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("icon", "rm", &source, read_proc, write_proc,
                                                          seek_proc, close_proc, size_proc, map_proc,
                                                          unmap_proc, options.get()));
  if (!tif) return tiff_error(source, "cannot open image");
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
    return tiff_error(source, "missing image size");
  if (Status size = check_dimensions(width, height); !size) return size.take_error();

  std::uint16_t photometric = 0, samples = 1, bits = 1;
  bool alpha = false, associated = false;
  if (is_plain(tif.get(), photometric, samples, bits, alpha, associated))
    return read_scanlines(tif.get(), source, width, height, photometric, samples, bits, alpha, associated);
  return read_rgba(tif.get(), source, width, height);
}

}  // namespace norvale::tray::decoders
