// Icon loading: an image file path or base64 image text becomes an RgbaIcon
// (8-bit RGBA, never premultiplied, rows top to bottom).
//
// load_icon_bytes and decode_base64_bytes run on the reader thread; they keep
// no state and are safe on hostile input (no crash, no exit from a library,
// no allocation beyond what the image's own dimensions need, and those are
// bounded by kMaxIconPixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "norvale/common/result.h"
#include "norvale/common/rgba_icon.h"

namespace norvale::tray {

// Decoders refuse images with more pixels than this (or a side above
// kMaxIconSide) before allocating for them.
inline constexpr std::uint64_t kMaxIconPixels = 1ull << 22;  // 2048 x 2048, 16 MiB of RGBA
inline constexpr std::uint32_t kMaxIconSide = 1u << 16;

// Files: decoder chosen by the lower-cased extension only ("png", "ico",
// "jpg", "jpeg"). Errors:
//   "icon path does not exist: '{path}'"
//   "unsupported icon format: Some(\"gif\")" / "... None"
//   "could not open '{path}': {reason}"
Result<RgbaIcon> load_icon_bytes(std::string_view path);

// Canonical standard base64 (RFC 4648 section 4, padding required), then the
// format recognised by the leading bytes: PNG, JPEG, GIF, WebP, TIFF, DDS,
// BMP, ICO, Radiance HDR, OpenEXR, QOI, PNM (P1–P7), farbfeld. Errors:
//   "base64 decode error: {reason}"
//   "image decode error: {reason}"
Result<RgbaIcon> decode_base64_bytes(std::string_view text);

// Strict RFC 4648 base64 to bytes; the error text is the reason alone.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Decodes image bytes by their leading bytes; the error text is the reason
// alone (without "image decode error: ").
Result<RgbaIcon> decode_image_by_signature(const std::uint8_t* data, std::size_t size);

// The tray image handed to the status-bar layer: the icon itself, once its
// buffer is known to hold exactly width × height RGBA pixels. Moves the
// buffer; never copies it. The error text says what does not fit.
Result<RgbaIcon> bytes_to_icon(RgbaIcon icon);

}  // namespace norvale::tray
