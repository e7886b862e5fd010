// JPEG through libjpeg-turbo. Its default error handler exits the process and
// its message handler prints to standard error, so both are replaced: errors
// jump back here, warnings are dropped.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "decoders.h"

namespace norvale::tray::decoders {

namespace {

// A progressive file can hold any number of scans, each costing a pass over
// the whole image; real encoders write about a dozen.
constexpr int kMaxScans = 1000;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void drop_message(j_common_ptr) {}

void limit_scans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d progressive scans", kMaxScans);
    std::longjmp(errors->jump, 1);
  }
}

// Adobe writes CMYK inverted, which is what almost every CMYK JPEG is.
void cmyk_to_rgba(const std::uint8_t* cmyk, std::uint8_t* rgba, std::size_t pixels, bool inverted) {
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t c = cmyk[i * 4], m = cmyk[i * 4 + 1], y = cmyk[i * 4 + 2], k = cmyk[i * 4 + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    rgba[i * 4] = static_cast<std::uint8_t>((c * k + 127) / 255);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    rgba[i * 4 + 3] = 255;
  }
}

// Everything with a destructor lives in the caller, so the jump back skips
// none. Returns false with `errors.message` filled on failure.
bool decode_into(Bytes data, jpeg_decompress_struct& cinfo, ErrorManager& errors,
                 std::vector<std::uint8_t>& row_buffer, RgbaIcon& icon, char* size_error,
                 std::size_t size_error_length) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (Status size = check_dimensions(cinfo.image_width, cinfo.image_height); !size) {
    std::snprintf(size_error, size_error_length, "%s", size.error().c_str());
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  icon.width = cinfo.output_width;
  icon.height = cinfo.output_height;
  icon.rgba.assign(std::size_t{icon.width} * icon.height * 4, 0);
  row_buffer.assign(std::size_t{icon.width} * 4, 0);
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint8_t* out = icon.rgba.data() + std::size_t{cinfo.output_scanline} * icon.width * 4;
    JSAMPROW row = cmyk ? row_buffer.data() : out;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) cmyk_to_rgba(row_buffer.data(), out, icon.width, inverted);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

Result<RgbaIcon> decode_jpeg(Bytes data) {
  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jump_on_error;
  errors.base.output_message = drop_message;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = limit_scans;
  cinfo.progress = &progress;

  std::vector<std::uint8_t> row_buffer;
  RgbaIcon icon;
  char size_error[160] = {0};
  const bool ok = decode_into(data, cinfo, errors, row_buffer, icon, size_error, sizeof size_error);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) {
    if (size_error[0] != 0) return Error{size_error};
    return Error{std::string("JPEG: ") + errors.message};
  }
  return icon;
}

}  // namespace norvale::tray::decoders
