// TIFF through libtiff, from memory. Plain grey and RGB images of 8 or 16
// bits and of 32-bit floating point are read row by row, so unassociated
// alpha stays exact and floating-point channels are clamped to 0–1 and
// scaled without any gamma, as OpenEXR's are; everything else goes through
// libtiff's RGBA interface, whose output is premultiplied and is
// un-premultiplied here.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "decoders.h"
#include "norvale/common/unicode.h"

namespace norvale::tray::decoders {

namespace {

// Read state shared by the I/O callbacks and the error handler: the input, the current offset into
// it, and the first error message libtiff reports.
struct Source {
  Bytes data;
  std::uint64_t position = 0;
  std::string error;  // the first error libtiff reports
};

// Copies at most what remains after position and advances it; a negative size, or a position at or
// past the end, reads nothing and returns 0.
tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* s = static_cast<Source*>(handle);
  if (size < 0 || s->position >= s->data.size()) return 0;
  const std::uint64_t left = s->data.size() - s->position;
  const std::uint64_t n = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(size));
  std::memcpy(buffer, s->data.data() + s->position, n);
  s->position += n;
  return static_cast<tmsize_t>(n);
}
// The image is opened for reading only; any write attempt reports failure.
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }
// SEEK_SET counts from zero, SEEK_CUR from position and SEEK_END from the data's size; the new
// position is not clamped, and read_proc returns 0 from beyond the end.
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
// Returning 0 refuses mapping, so every read goes through read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

// Formats into a fixed 512-byte buffer, so a longer message is cut short; later errors are ignored
// so that the report names the first failure.
int on_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* s = static_cast<Source*>(user_data);
  if (s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // Messages can quote the file's own tag values.
    s->error = to_utf8_lossy(text);
  }
  return 1;  // handled: libtiff's global handler would print to standard error
}
// Warnings are swallowed so they neither print nor replace the stored error.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Prefers libtiff's own first message over the caller's fallback: "TIFF: cannot read tile" appears
// only when libtiff reported nothing.
Error tiff_error(const Source& source, std::string_view fallback) {
  return Error{"TIFF: " + (source.error.empty() ? std::string(fallback) : source.error)};
}

// Grey or RGB with optional alpha, samples contiguous: unsigned 8 or 16 bits
// in strips, or 32-bit floating point in strips or tiles. libtiff's RGBA
// interface refuses floating point altogether.
struct PlainLayout {
  std::uint16_t photometric = 0;
  std::uint16_t samples = 1;
  std::uint16_t bits = 1;
  bool floating = false;
  bool tiled = false;
  bool alpha = false;
  bool associated = false;

  // Bytes per pixel: 16-bit RGB with alpha gives 4 × 2 = 8, and 32-bit float grey gives 4.
  std::size_t pixel_bytes() const { return std::size_t{samples} * (bits / 8); }
};

// Gives a layout only for images convert_pixels can read directly; nullopt sends the caller to
// libtiff's RGBA interface.
std::optional<PlainLayout> plain_layout(TIFF* tif) {
  PlainLayout l;
  // These defaults stand in if the tags cannot be read at all.
  std::uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  // Photometric has no default here, so an image without it takes the RGBA route.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) return std::nullopt;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  l.floating = format == SAMPLEFORMAT_IEEEFP;
  l.tiled = TIFFIsTiled(tif);
  if (planar != PLANARCONFIG_CONTIG) return std::nullopt;
  // Floating point must be 32-bit and may be tiled; integer data must be unsigned, 8 or 16 bits,
  // and stored in strips.
  if (l.floating ? l.bits != 32 : (format != SAMPLEFORMAT_UINT || l.tiled || (l.bits != 8 && l.bits != 16)))
    return std::nullopt;
  const std::uint16_t colour = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (l.photometric != PHOTOMETRIC_RGB && l.photometric != PHOTOMETRIC_MINISBLACK &&
      l.photometric != PHOTOMETRIC_MINISWHITE)
    return std::nullopt;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  // Only the colour samples plus at most one extra are allowed: RGB with 4 samples and one extra
  // passes, grey with 3 samples does not.
  if (l.samples != colour + extra_count || extra_count > 1) return std::nullopt;
  l.alpha = extra_count == 1;
  // A single extra sample is used as alpha either way; only one marked as associated is
  // un-premultiplied later.
  l.associated = l.alpha && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  return l;
}

// Turns `count` pixels of one row into RGBA.
void convert_pixels(const PlainLayout& l, const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
  // MinIsWhite grey is inverted so that a stored 0 becomes white; alpha is never inverted.
  const bool grey = l.photometric != PHOTOMETRIC_RGB;
  const bool inverted = l.photometric == PHOTOMETRIC_MINISWHITE;
  for (std::uint32_t x = 0; x < count; ++x, in += l.pixel_bytes(), out += 4) {
    // Samples fill v in file order, so for grey v[0] is the level and v[1] the alpha; the starting
    // value is opaque black.
    std::uint8_t v[4] = {0, 0, 0, 255};
    for (std::uint16_t s = 0; s < l.samples; ++s) {
      if (l.floating) {
        float f;
        std::memcpy(&f, in + std::size_t{s} * 4, 4);
        v[s] = from_linear_float(f);
      } else if (l.bits == 8) {
        v[s] = in[s];
      } else {
        std::uint16_t wide;
        // memcpy avoids an unaligned read from the row buffer.
        std::memcpy(&wide, in + std::size_t{s} * 2, 2);
        v[s] = from_16_bit(wide);
      }
    }
    if (grey) {
      const std::uint8_t g = inverted ? static_cast<std::uint8_t>(255 - v[0]) : v[0];
      const std::uint8_t a = l.alpha ? v[1] : 255;
      v[0] = v[1] = v[2] = g;
      v[3] = a;
    } else if (!l.alpha) {
      v[3] = 255;
    }
    std::memcpy(out, v, 4);
  }
}

// Decodes into a blank icon one row at a time; the whole image is converted before any
// un-premultiplying.
Result<RgbaIcon> read_plain(TIFF* tif, Source& source, std::uint32_t width, std::uint32_t height,
                            const PlainLayout& l) {
  RgbaIcon icon = blank_icon(width, height);
  // Address of pixel (x, y) in the icon's tightly packed RGBA rows.
  const auto out_at = [&](std::uint32_t x, std::uint32_t y) {
    return icon.rgba.data() + (std::size_t{y} * width + x) * 4;
  };
  if (!l.tiled) {
    const tmsize_t line_size = TIFFScanlineSize(tif);
    // The scanline buffer must hold width pixels or convert_pixels would read past it: 100 pixels
    // of 16-bit RGB need 600 bytes.
    if (line_size <= 0 || static_cast<std::size_t>(line_size) < width * l.pixel_bytes())
      return tiff_error(source, "bad scanline size");
    std::vector<std::uint8_t> line(static_cast<std::size_t>(line_size));
    for (std::uint32_t y = 0; y < height; ++y) {
      // Rows are read in order from the top, one call per row into the same buffer.
      if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return tiff_error(source, "cannot read scanline");
      convert_pixels(l, line.data(), out_at(0, y), width);
    }
  } else {
    std::uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height);
    // A tile is never bigger than an icon may be.
    if (!check_dimensions(tile_width, tile_height)) return tiff_error(source, "bad tile size");
    // Bytes in one row of a tile; the check below makes sure the tile buffer holds tile_height
    // such rows.
    const std::size_t tile_row = std::size_t{tile_width} * l.pixel_bytes();
    const tmsize_t tile_size = TIFFTileSize(tif);
    if (tile_size <= 0 || static_cast<std::size_t>(tile_size) < tile_row * tile_height)
      return tiff_error(source, "bad tile size");
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
    // Tiles are visited row by row from the top left, each read filling the whole tile buffer.
    for (std::uint32_t top = 0; top < height; top += tile_height) {
      for (std::uint32_t left = 0; left < width; left += tile_width) {
        if (TIFFReadTile(tif, tile.data(), left, top, 0, 0) < 0)
          return tiff_error(source, "cannot read tile");
        // Edge tiles overhang the image: with width 100 and 64-wide tiles, the tile at left 64
        // copies only 36 columns.
        const std::uint32_t rows = std::min(tile_height, height - top);
        const std::uint32_t columns = std::min(tile_width, width - left);
        for (std::uint32_t r = 0; r < rows; ++r)
          convert_pixels(l, tile.data() + r * tile_row, out_at(left, top + r), columns);
      }
    }
  }
  // Associated alpha means the stored colours are premultiplied; this is undone once every pixel
  // is in place.
  if (l.associated) unpremultiply(icon);
  return icon;
}

// Fallback for layouts the plain reader refuses, through libtiff's whole-image RGBA raster.
Result<RgbaIcon> read_rgba(TIFF* tif, Source& source, std::uint32_t width, std::uint32_t height) {
  char reason[1024] = {0};
  // libtiff writes its reason into the 1024-byte buffer when it cannot render the image this way.
  if (!TIFFRGBAImageOK(tif, reason)) return Error{"TIFF: " + to_utf8_lossy(reason)};
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // ORIENTATION_TOPLEFT puts the top row first, matching the icon's order; the final 0 asks
  // libtiff not to stop at the first error.
  if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return tiff_error(source, "cannot decode image");
  RgbaIcon icon = blank_icon(width, height);
  // Each packed raster value is split into its four 8-bit channels with libtiff's accessors.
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
  // source must outlive the TIFF handle, because the callbacks and error handlers all keep
  // pointers into it.
  Source source{data, 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return Error{"TIFF: out of memory"};
  // Errors go into source.error instead of standard error, so tiff_error can quote libtiff's first
  // message.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &source);
  // No single buffer libtiff allocates for one icon needs more than this.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxIconPixels * 8));
  // "m": never memory-map; the bytes are already in memory.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("icon", "rm", &source, read_proc, write_proc,
                                                          seek_proc, close_proc, size_proc, map_proc,
                                                          unmap_proc, options.get()));
  // tif is declared after source and options, so TIFFClose runs before either of them is
  // destroyed.
  if (!tif) return tiff_error(source, "cannot open image");
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
    return tiff_error(source, "missing image size");
  // The size is checked before either reader allocates width × height storage.
  if (Status size = check_dimensions(width, height); !size) return size.take_error();

  // Palette, CMYK, planar and any other layout plain_layout refuses fall through to read_rgba.
  if (const std::optional<PlainLayout> layout = plain_layout(tif.get()))
    return read_plain(tif.get(), source, width, height, *layout);
  return read_rgba(tif.get(), source, width, height);
}

}  // namespace norvale::tray::decoders
