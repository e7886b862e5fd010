/*
 * Builds small encoded image files in memory for tests, one function per format. PNG, JPEG, WebP,
 * TIFF, Radiance HDR, OpenEXR and QOI go through their encoder libraries. DDS, BMP, ICO, farbfeld,
 * GIF and TGA are assembled byte by byte with the little-endian put16/put32 helpers, or put32be
 * for farbfeld. Encoders that only write to a path (libtiff, OpenEXR) get a fresh file from
 * temp_path, and read_and_remove then turns it back into bytes. The private dds_header, dib_24 and
 * ico_wrap are shared by the DDS, BMP and ICO builders.
 */
#include "image_fixtures.h"

#include <spng.h>
#include <stdio.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>
#include <qoi.h>
#include <stb_image_write.h>

#include <ImfRgbaFile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace norvale::tray::test {

namespace {

// Appends the low byte first, so put16(b, 0x1234) adds 34 12.
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Little-endian: put32(b, 0x1007) adds 07 10 00 00.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Big-endian, most significant byte first, as the farbfeld header and samples need.
void put32be(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// mkstemps swaps the six X's for unique characters and leaves the last suffix.size() characters
// alone. The file is created and then closed, so callers reopen it by name and overwrite it.
std::string temp_path(std::string_view suffix) {
  std::string path = "/tmp/norvale-tray-fixture-XXXXXX";
  path += suffix;
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  const int fd = mkstemps(buffer.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw std::runtime_error("mkstemps failed");
  close(fd);
  return buffer.data();
}

// Reads the whole file in binary mode, then deletes it, so each temporary file lives only for one
// fixture.
Bytes read_and_remove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

// Encodes raw samples already laid out as the IHDR describes. The buffer from spng_get_png_buffer
// belongs to the caller and is released with free.
Bytes png_encode(std::uint32_t w, std::uint32_t h, std::uint8_t colour_type, std::uint8_t depth,
                 const void* data, std::size_t size) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = depth;
  ihdr.color_type = colour_type;
  spng_set_ihdr(ctx, &ihdr);
  // SPNG_ENCODE_FINALIZE ends the stream, so the buffer fetched next holds a complete file.
  if (spng_encode_image(ctx, data, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
    throw std::runtime_error("spng encode failed");
  std::size_t length = 0;
  int error = 0;
  auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
  Bytes out(buffer, buffer + length);
  std::free(buffer);
  spng_ctx_free(ctx);
  return out;
}

}  // namespace

// Standard alphabet with '=' padding. Each full 3-byte group gives four characters from 6-bit
// slices of a 24-bit value. A leftover single byte 0x4D ("M") gives "TQ==", and a leftover "Ma"
// gives "TWE=".
std::string base64(const Bytes& bytes) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Writing i + 3 <= size avoids the unsigned underflow that size - 3 would cause on short input.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kChars[(v >> s) & 63]);
  }
  // Empty input leaves nothing over, so the result is an empty string.
  if (bytes.size() - i == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out += kChars[(v >> 18) & 63];
    out += kChars[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kChars[(v >> 18) & 63];
    out += kChars[(v >> 12) & 63];
    out += kChars[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Copies the characters only, with no terminating zero.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A function-local static, so every call returns the same 16 bytes: four pixels of four bytes.
const Bytes& sample_rgba() {
  static const Bytes pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  return pixels;
}

// rgba must hold w * h * 4 bytes, row by row from the top.
Bytes png_rgba8(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  return png_encode(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, rgba.data(), rgba.size());
}

// One byte per pixel, w * h bytes.
Bytes png_grey8(std::uint32_t w, std::uint32_t h, const Bytes& grey) {
  return png_encode(w, h, SPNG_COLOR_TYPE_GRAYSCALE, 8, grey.data(), grey.size());
}

Bytes png_rgba16(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& rgba) {
  // The encoder takes 16-bit samples in host byte order.
  return png_encode(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, rgba.data(), rgba.size() * 2);
}

// Every pixel gets the same grey value. Quality 100 keeps the decoded value close to it.
Bytes jpeg_grey(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  // jpeg_mem_dest allocates buffer and sets length when compression finishes. It is freed below,
  // after the compressor is destroyed.
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // in_color_space has to be set before jpeg_set_defaults, which picks its defaults from it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row(w, value);
  // next_scanline advances once per written row, so the loop feeds the same row exactly h times.
  while (cinfo.next_scanline < h) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(buffer, buffer + length);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

Bytes gif_2x2() {
  // GIF89a, 2 x 2, global palette of 4: red, green, blue, black; colour 3 is
  // transparent (graphic control extension); LZW min size 2, codes giving the
  // indices 0 2 / 1 3.
  return {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2,    0,    0x81, 0,    0,    255,  0, 0,   0,
          255, 0,   0,   0,   255, 0,   0, 0, 0x21, 0xF9, 4,    0x01, 0,    0,    3, 0,   0x2C,
          0,   0,   0,   0,   2,   0,   2, 0, 0,    2,    3,    0x84, 0x32, 0x05, 0, 0x3B};
}

// The row stride is w * 4 because the input is tightly packed RGBA. The encoder's output buffer is
// released with WebPFree.
Bytes webp_lossless(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  std::uint8_t* output = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h),
                                                  static_cast<int>(w * 4), &output);
  Bytes out(output, output + size);
  WebPFree(output);
  return out;
}

// Both frames are w * h RGBA, and each is encoded losslessly with the same config.
Bytes webp_animation(std::uint32_t w, std::uint32_t h, const Bytes& first, const Bytes& second) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(static_cast<int>(w), static_cast<int>(h), &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  // Frames start at 0 and 100 ms.
  int timestamp = 0;
  for (const Bytes* frame : {&first, &second}) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = static_cast<int>(w);
    picture.height = static_cast<int>(h);
    WebPPictureImportRGBA(&picture, frame->data(), static_cast<int>(w * 4));
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // The closing null frame at 200 ms ends the input and gives the second frame its 100 ms
  // duration.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

// Four 8-bit samples per pixel. The fourth is marked as unassociated alpha, so the colour samples
// are stored without premultiplying.
Bytes tiff_rgba8_unassociated(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  const std::string path = temp_path(".tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Each scanline is w * 4 bytes starting at row y. libtiff takes a non-const pointer, hence the
  // const_cast.
  for (std::uint32_t y = 0; y < h; ++y)
    TIFFWriteScanline(tif, const_cast<std::uint8_t*>(rgba.data() + std::size_t{y} * w * 4), y, 0);
  TIFFClose(tif);
  return read_and_remove(path);
}

// Sixteen-bit samples are written in host byte order, and libtiff records that order in the file
// header.
Bytes tiff_grey16(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& grey) {
  const std::string path = temp_path(".tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  for (std::uint32_t y = 0; y < h; ++y)
    TIFFWriteScanline(tif, const_cast<std::uint16_t*>(grey.data() + std::size_t{y} * w), y, 0);
  TIFFClose(tif);
  return read_and_remove(path);
}

// With 8 bits per sample, libtiff reads 256 entries from each of red, green and blue, so each
// vector must hold at least 256 values. indices holds one byte per pixel.
Bytes tiff_palette(std::uint32_t w, std::uint32_t h, const Bytes& indices,
                   const std::vector<std::uint16_t>& red, const std::vector<std::uint16_t>& green,
                   const std::vector<std::uint16_t>& blue) {
  const std::string path = temp_path(".tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  for (std::uint32_t y = 0; y < h; ++y)
    TIFFWriteScanline(tif, const_cast<std::uint8_t*>(indices.data() + std::size_t{y} * w), y, 0);
  TIFFClose(tif);
  return read_and_remove(path);
}

Bytes tiff_float32(std::uint32_t w, std::uint32_t h, std::uint16_t samples, const std::vector<float>& values,
                   std::uint32_t tile) {
  const std::string path = temp_path(".tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  // One or two samples are grey, three or four are RGB. Two and four carry an extra unassociated
  // alpha sample.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (samples == 2 || samples == 4) {
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // A tile of 0 writes strips by scanline, w * samples floats per row.
  if (tile == 0) {
    for (std::uint32_t y = 0; y < h; ++y)
      TIFFWriteScanline(tif, const_cast<float*>(values.data() + std::size_t{y} * w * samples), y, 0);
  } else {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    // One tile buffer, reused for every tile.
    std::vector<float> piece(std::size_t{tile} * tile * samples, 0.0f);
    for (std::uint32_t ty = 0; ty < h; ty += tile) {
      for (std::uint32_t tx = 0; tx < w; tx += tile) {
        // Cleared for each tile, so parts of edge tiles past the image are zeros. For example,
        // with w = 5 and tile = 4, the tile at tx = 4 takes only column 4 from values and leaves
        // columns 5 to 7 at zero.
        std::fill(piece.begin(), piece.end(), 0.0f);
        for (std::uint32_t y = ty; y < std::min(h, ty + tile); ++y)
          for (std::uint32_t x = tx; x < std::min(w, tx + tile); ++x)
            for (std::uint16_t s = 0; s < samples; ++s)
              piece[((y - ty) * tile + (x - tx)) * samples + s] =
                  values[(std::size_t{y} * w + x) * samples + s];
        TIFFWriteTile(tif, piece.data(), tx, ty, 0, 0);
      }
    }
  }
  TIFFClose(tif);
  return read_and_remove(path);
}

namespace {
// Writes the 4-byte magic "DDS " and then 31 little-endian words, which match the 124 given as the
// header size, for 128 bytes in all. Pixel data goes straight after it.
Bytes dds_header(std::uint32_t w, std::uint32_t h, std::uint32_t pf_flags, std::uint32_t fourcc,
                 std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a,
                 std::uint32_t pitch) {
  Bytes d = bytes_of("DDS ");
  put32(d, 124);
  // A nonzero pitch ORs 0x8 onto the fixed flags and a zero pitch ORs 0x80000. The
  // block-compressed builders pass zero.
  put32(d, 0x1007 | (pitch ? 0x8 : 0x80000));
  put32(d, h);
  put32(d, w);
  put32(d, pitch);
  put32(d, 0);
  // One mipmap level.
  put32(d, 1);
  for (int i = 0; i < 11; ++i) put32(d, 0);
  put32(d, 32);
  put32(d, pf_flags);
  put32(d, fourcc);
  put32(d, bits);
  put32(d, r);
  put32(d, g);
  put32(d, b);
  put32(d, a);
  put32(d, 0x1000);
  for (int i = 0; i < 4; ++i) put32(d, 0);
  return d;
}
}  // namespace

Bytes dds_bgra32(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  // The masks place red in bits 16 to 23, green in 8 to 15, blue in 0 to 7 and alpha on top.
  // Stored as a little-endian word, that gives the byte order B, G, R, A written below. The pitch
  // is w * 4, for example 8 when w = 2.
  Bytes d = dds_header(w, h, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, w * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    d.push_back(rgba[i + 2]);
    d.push_back(rgba[i + 1]);
    d.push_back(rgba[i]);
    d.push_back(rgba[i + 3]);
  }
  return d;
}

// A 4 x 4 image is a single block of 8 bytes: two 16-bit colours followed by 32 bits of indices.
Bytes dds_dxt1_one_block(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices) {
  Bytes d = dds_header(4, 4, 0x4, 0x31545844, 0, 0, 0, 0, 0, 0);
  put16(d, c0);
  put16(d, c1);
  put32(d, indices);
  return d;
}

Bytes dds_dxt5_one_block(std::uint8_t a0, std::uint8_t a1, std::uint64_t alpha_indices, std::uint16_t c0,
                         std::uint16_t c1, std::uint32_t indices) {
  // A 16-byte block. Two alpha bytes and six bytes of alpha indices come before a colour block
  // laid out as in the DXT1 builder.
  Bytes d = dds_header(4, 4, 0x4, 0x35545844, 0, 0, 0, 0, 0, 0);
  d.push_back(a0);
  d.push_back(a1);
  // Only the low 48 bits of alpha_indices are written, and the top 16 are dropped.
  for (int i = 0; i < 6; ++i) d.push_back(static_cast<std::uint8_t>(alpha_indices >> (8 * i)));
  put16(d, c0);
  put16(d, c1);
  put32(d, indices);
  return d;
}

namespace {
// Writes a 40-byte info header and bottom-up BGR rows, with no file header. stored_height can
// differ from h so that icons can declare twice the height.
Bytes dib_24(std::uint32_t w, std::uint32_t h, std::uint32_t stored_height, const Bytes& rgb) {
  Bytes d;
  put32(d, 40);
  put32(d, w);
  put32(d, stored_height);
  put16(d, 1);
  put16(d, 24);
  put32(d, 0);
  put32(d, 0);
  put32(d, 2835);
  put32(d, 2835);
  put32(d, 0);
  put32(d, 0);
  // Rows are padded to a multiple of 4 bytes. For example, w = 2 gives 6 bytes of pixels padded to
  // 8.
  const std::uint32_t stride = (w * 3 + 3) / 4 * 4;
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint32_t y = h - 1 - row;  // bottom-up
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t{y} * w + x) * 3;
      d.push_back(rgb[i + 2]);
      d.push_back(rgb[i + 1]);
      d.push_back(rgb[i]);
    }
    for (std::uint32_t pad = w * 3; pad < stride; ++pad) d.push_back(0);
  }
  return d;
}

// A 6-byte directory with one entry, followed by a 16-byte entry, puts the image at offset 22. A
// width or height of 256 cast to uint8_t becomes 0.
Bytes ico_wrap(const Bytes& image, std::uint8_t w, std::uint8_t h, std::uint16_t bits) {
  Bytes d;
  put16(d, 0);
  put16(d, 1);
  put16(d, 1);
  d.push_back(w);
  d.push_back(h);
  d.push_back(0);
  d.push_back(0);
  put16(d, 1);
  put16(d, bits);
  put32(d, static_cast<std::uint32_t>(image.size()));
  put32(d, 22);
  d.insert(d.end(), image.begin(), image.end());
  return d;
}
}  // namespace

// The 14-byte file header plus the 40-byte info header put the pixels at offset 54. For 2 x 2,
// dib_24 gives 40 + 2 * 8 = 56 bytes, so the total file size is 70.
Bytes bmp_24(std::uint32_t w, std::uint32_t h, const Bytes& rgb) {
  const Bytes dib = dib_24(w, h, h, rgb);
  Bytes d = bytes_of("BM");
  put32(d, static_cast<std::uint32_t>(14 + dib.size()));
  put32(d, 0);
  put32(d, 54);
  d.insert(d.end(), dib.begin(), dib.end());
  return d;
}

Bytes bmp_rle(std::uint16_t bits, std::uint32_t w, std::uint32_t h, const Bytes& palette, const Bytes& rle) {
  const std::uint32_t colours = static_cast<std::uint32_t>(palette.size() / 3);
  // Each palette colour takes 4 bytes, so two colours put the pixel data at 62.
  const std::uint32_t offset = 14 + 40 + colours * 4;
  Bytes d = bytes_of("BM");
  put32(d, offset + static_cast<std::uint32_t>(rle.size()));
  put32(d, 0);
  put32(d, offset);
  put32(d, 40);
  put32(d, w);
  put32(d, h);
  put16(d, 1);
  put16(d, bits);
  // 8 bits selects compression 1, and any other depth selects 2.
  put32(d, bits == 8 ? 1 : 2);
  put32(d, static_cast<std::uint32_t>(rle.size()));
  put32(d, 2835);
  put32(d, 2835);
  put32(d, colours);
  put32(d, 0);
  // RGB triples are written as B, G, R and a zero byte.
  for (std::size_t i = 0; i < colours; ++i) {
    d.push_back(palette[i * 3 + 2]);
    d.push_back(palette[i * 3 + 1]);
    d.push_back(palette[i * 3]);
    d.push_back(0);
  }
  d.insert(d.end(), rle.begin(), rle.end());
  return d;
}

Bytes ico_with_png(const Bytes& png, std::uint8_t w, std::uint8_t h) { return ico_wrap(png, w, h, 32); }

// dib_24 declares 2h rows because the 1-bit mask follows the colour rows.
Bytes ico_with_bmp24_and_mask(std::uint32_t w, std::uint32_t h, const Bytes& rgb,
                              const std::vector<bool>& masked) {
  Bytes dib = dib_24(w, h, h * 2, rgb);
  // Mask rows are padded to 32 bits: widths from 1 to 32 take 4 bytes per row.
  const std::uint32_t stride = (w + 31) / 32 * 4;
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint32_t y = h - 1 - row;
    Bytes line(stride, 0);
    for (std::uint32_t x = 0; x < w; ++x)
      if (masked[y * w + x]) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    dib.insert(dib.end(), line.begin(), line.end());
  }
  return ico_wrap(dib, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), 24);
}

// The info header is built here with 2h rows and six zero words after the bit count, 40 bytes in
// all. The pixels follow it bottom-up as BGRA, with no padding because each pixel is 4 bytes.
Bytes ico_with_bmp32(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  Bytes d;
  put32(d, 40);
  put32(d, w);
  put32(d, h * 2);
  put16(d, 1);
  put16(d, 32);
  for (int i = 0; i < 6; ++i) put32(d, 0);
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint32_t y = h - 1 - row;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t{y} * w + x) * 4;
      d.push_back(rgba[i + 2]);
      d.push_back(rgba[i + 1]);
      d.push_back(rgba[i]);
      d.push_back(rgba[i + 3]);
    }
  }
  // An all-zero mask is still appended, at one padded bit-row per pixel row.
  const std::uint32_t stride = (w + 31) / 32 * 4;
  d.insert(d.end(), std::size_t{stride} * h, 0);
  return ico_wrap(d, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), 32);
}

Bytes hdr_flat(std::uint32_t w, std::uint32_t h, const std::vector<float>& rgb) {
  Bytes out;
  // stb calls the lambda once for each chunk of output, and the lambda appends the chunk to out,
  // which is passed as the context.
  stbi_write_hdr_to_func(
      [](void* context, void* data, int size) {
        auto* b = static_cast<Bytes*>(context);
        b->insert(b->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &out, static_cast<int>(w), static_cast<int>(h), 3, rgb.data());
  return out;
}

// Imf::Rgba stores half-precision channels, so each float is converted on copy. Values a half
// cannot hold exactly change.
Bytes exr_half(std::uint32_t w, std::uint32_t h, const std::vector<float>& rgba) {
  const std::string path = temp_path(".exr");
  std::vector<Imf::Rgba> pixels(std::size_t{w} * h);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = Imf::Rgba(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]);
  {
    // The inner block closes the file through its destructor before read_and_remove reads it back.
    Imf::RgbaOutputFile file(path.c_str(), static_cast<int>(w), static_cast<int>(h), Imf::WRITE_RGBA);
    // The x stride is 1 pixel and the y stride is w pixels, so pixels is read as top-down rows.
    file.setFrameBuffer(pixels.data(), 1, w);
    file.writePixels(static_cast<int>(h));
  }
  return read_and_remove(path);
}

Bytes qoi_rgba(std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
  // Four channels with the sRGB colour-space tag. qoi_encode allocates the result, which is
  // released with free.
  qoi_desc desc{w, h, 4, QOI_SRGB};
  int length = 0;
  auto* data = static_cast<std::uint8_t*>(qoi_encode(rgba.data(), &desc, &length));
  Bytes out(data, data + length);
  std::free(data);
  return out;
}

// The 8-byte magic, big-endian width and height, then every 16-bit sample big-endian, four samples
// per pixel.
Bytes farbfeld(std::uint32_t w, std::uint32_t h, const std::vector<std::uint16_t>& rgba) {
  Bytes d = bytes_of("farbfeld");
  put32be(d, w);
  put32be(d, h);
  for (std::uint16_t v : rgba) {
    d.push_back(static_cast<std::uint8_t>(v >> 8));
    d.push_back(static_cast<std::uint8_t>(v));
  }
  return d;
}

// An 18-byte header, then four 3-byte pixels that are all the same.
Bytes tga_2x2() {
  Bytes d = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
  for (int i = 0; i < 4; ++i) {
    d.push_back(0);
    d.push_back(0);
    d.push_back(255);
  }
  return d;
}

}  // namespace norvale::tray::test
