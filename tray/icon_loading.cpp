/*
 * Turns an icon file path or base64 text into an RgbaIcon. load_icon_bytes first stats the path,
 * then picks a decoder by the lower-cased extension of the last path component, and only then
 * reads the whole file under a size cap and decodes it. Each stage has its own error prefix.
 * Base64 text is decoded to bytes and handed to decoding by signature. bytes_to_icon checks that a
 * buffer's length fits its dimensions.
 */
#include "icon_loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "image_decoders/decoders.h"
#include "norvale/common/io.h"
#include "norvale/common/unicode.h"

namespace norvale::tray {

namespace {

// A file bigger than this is no icon; refusing it keeps a path to a device
// or a huge file from filling memory.
constexpr std::size_t kMaxIconFileBytes = std::size_t{256} << 20;

std::string quoted_path(std::string_view path) { return "'" + std::string(path) + "'"; }

// The last component of the path as the file system names it: trailing
// slashes and "." components do not count; ".." has no extension.
std::optional<std::string_view> last_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  // Runs to pos == size inclusive, so trailing text after the last slash is seen. The empty parts
  // from repeated or trailing slashes are skipped: "a/b.png/" gives "b.png", "./x/." gives "x",
  // and "" gives nothing.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(pos, slash - pos);
    if (!part.empty() && part != ".") last = part;
    pos = slash + 1;
  }
  return last;
}

std::optional<std::string_view> extension_of(std::string_view path) {
  const std::optional<std::string_view> name = last_component(path);
  if (!name || *name == "..") return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // A name that starts with its only dot has no extension: ".png" gives nothing. "a.tar.png" gives
  // "png", and "x." gives an empty extension, which is later reported as Some("").
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

// Full Unicode lower-casing (one character may become several) in the root
// locale, as the extension test and its message need.
std::string lower_case(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The root locale keeps the result independent of the process locale.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The optional extension as `Some("…")` or `None`: the text as a double-quoted
// literal with quote, backslash and control characters escaped.
std::string debug_form(const std::optional<std::string>& extension) {
  // For example, "gif" gives Some("gif"), and no extension gives None.
  if (!extension) return "None";
  std::string out = "Some(\"";
  std::size_t pos = 0;
  const std::string& text = *extension;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = decode_utf8(text, pos);
    if (!c) {
      ++pos;
      out += "\\u{fffd}";
      continue;
    }
    switch (*c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (*c >= 0x10) out.push_back(kHex[*c >> 4]);
          out.push_back(kHex[*c & 0xF]);
          out += "}";
        } else {
          // Any other character is copied as its original bytes.
          out.append(text, start, pos - start);
        }
    }
  }
  out += "\")";
  return out;
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{errno_text(errno)};
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A read cut short by a signal is retried and not reported.
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Error{errno_text(error)};
    }
    if (got == 0) break;
    // The cap is tested before appending, so the buffer never exceeds kMaxIconFileBytes, and the
    // message reads "file is larger than 256 MiB".
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxIconFileBytes) {
      ::close(fd);
      return Error{"file is larger than " + std::to_string(kMaxIconFileBytes >> 20) + " MiB"};
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Result<RgbaIcon> load_icon_bytes(std::string_view path) {
  const std::string path_text(path);
  struct stat status {};
  // A path holding U+0000 cannot name a file.
  if (path.find('\0') != std::string_view::npos || ::stat(path_text.c_str(), &status) != 0)
    return Error{"icon path does not exist: " + quoted_path(path)};

  std::optional<std::string> extension;
  // For example, "Logo.JPEG" gives "jpeg".
  if (const auto raw = extension_of(path)) extension = lower_case(*raw);
  Result<RgbaIcon> (*decode)(decoders::Bytes) = nullptr;
  // An empty optional compares unequal to every string, so a path without an extension falls
  // through to the unsupported-format error.
  if (extension == "png") {
    decode = decoders::decode_png;
  } else if (extension == "ico") {
    decode = decoders::decode_ico;
  } else if (extension == "jpg" || extension == "jpeg") {
    decode = decoders::decode_jpeg;
  } else {
    return Error{"unsupported icon format: " + debug_form(extension)};
  }

  // The file is opened only after its extension is accepted, so an unsupported file is never read.
  Result<std::vector<std::uint8_t>> bytes = read_whole_file(path_text);
  if (!bytes) return Error{"could not open " + quoted_path(path) + ": " + bytes.error()};
  Result<RgbaIcon> icon = decode(decoders::Bytes(bytes->data(), bytes->size()));
  if (!icon) return Error{"could not open " + quoted_path(path) + ": " + icon.error()};
  return icon;
}

Result<RgbaIcon> decode_base64_bytes(std::string_view text) {
  Result<std::vector<std::uint8_t>> bytes = decode_base64(text);
  if (!bytes) return Error{"base64 decode error: " + bytes.error()};
  Result<RgbaIcon> icon = decode_image_by_signature(bytes->data(), bytes->size());
  if (!icon) return Error{"image decode error: " + icon.error()};
  return icon;
}

Result<RgbaIcon> bytes_to_icon(RgbaIcon icon) {
  const std::size_t length = icon.rgba.size();
  if (length % 4 != 0)
    return Error{"RGBA buffer length " + std::to_string(length) + " is not a multiple of 4"};
  // Computed in 64 bits. For example, a 2 x 3 icon with a 20-byte buffer gives "RGBA buffer holds
  // 5 pixels, but 2 x 3 needs 6".
  const std::uint64_t expected = std::uint64_t{icon.width} * icon.height;
  if (length / 4 != expected)
    return Error{"RGBA buffer holds " + std::to_string(length / 4) + " pixels, but " +
                 std::to_string(icon.width) + " x " + std::to_string(icon.height) + " needs " +
                 std::to_string(expected)};
  return icon;
}

}  // namespace norvale::tray
