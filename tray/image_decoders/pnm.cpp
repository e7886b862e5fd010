// Netpbm formats P1–P7 (PBM, PGM, PPM in plain and raw form, and PAM).
// Written here rather than taken from libnetpbm, whose error handler ends the
// process unless it longjmps out, and which allocates by the header's size
// before it knows whether the data holds that many pixels.
#include <cctype>

#include "decoders.h"
#include "norvale/common/unicode.h"

namespace norvale::tray::decoders {

namespace {

class Reader {
 public:
  explicit Reader(Bytes data) : data_(data) {}

  bool at_end() const { return pos_ >= data_.size(); }
  std::size_t left() const { return data_.size() - pos_; }
  const std::uint8_t* here() const { return data_.data() + pos_; }
  void skip(std::size_t n) { pos_ += n; }

  static bool is_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

  // White space and "#" comments between header tokens.
  void skip_space_and_comments() {
    while (!at_end()) {
      const std::uint8_t c = data_[pos_];
      if (is_space(c)) {
        ++pos_;
      } else if (c == '#') {
        while (!at_end() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // A decimal number of at most `max`; leading white space and comments are skipped.
  Result<std::uint32_t> number(std::uint32_t max, std::string_view what) {
    skip_space_and_comments();
    if (at_end() || !std::isdigit(data_[pos_]))
      return Error{"PNM: expected a number for " + std::string(what)};
    std::uint64_t value = 0;
    while (!at_end() && std::isdigit(data_[pos_])) {
      value = value * 10 + (data_[pos_] - '0');
      if (value > max) return Error{"PNM: " + std::string(what) + " out of range"};
      ++pos_;
    }
    return static_cast<std::uint32_t>(value);
  }

  // One plain PBM digit: "0" or "1", which need no separator.
  Result<std::uint32_t> bit() {
    skip_space_and_comments();
    if (at_end() || (data_[pos_] != '0' && data_[pos_] != '1')) return Error{"PNM: expected a 0 or 1 pixel"};
    return static_cast<std::uint32_t>(data_[pos_++] - '0');
  }

  // A PAM header line's first word and the rest of the line.
  bool line(std::string_view& word, std::string_view& rest) {
    skip_space_and_comments();
    const std::size_t start = pos_;
    while (!at_end() && data_[pos_] != '\n') ++pos_;
    std::string_view text(reinterpret_cast<const char*>(data_.data()) + start, pos_ - start);
    if (!at_end()) ++pos_;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
      text.remove_suffix(1);
    const std::size_t space = text.find_first_of(" \t");
    word = text.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    return !text.empty() || !at_end();
  }

 private:
  Bytes data_;
  std::size_t pos_ = 0;
};

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;  // samples per pixel: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  std::uint32_t maxval = 1;
};

// `word` is the header line's first word as the file has it; texts quote it
// as UTF-8.
Result<std::uint32_t> parse_pam_number(std::string_view text, std::uint32_t max, std::string_view word) {
  if (text.empty()) return Error{"PNM: missing value for " + to_utf8_lossy(word)};
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return Error{"PNM: bad value for " + to_utf8_lossy(word)};
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return Error{"PNM: " + to_utf8_lossy(word) + " out of range"};
  }
  return static_cast<std::uint32_t>(value);
}

Result<Layout> read_pam_header(Reader& in) {
  Layout layout;
  bool has_width = false, has_height = false, has_depth = false, has_maxval = false;
  for (;;) {
    std::string_view word, rest;
    if (!in.line(word, rest)) return Error{"PNM: PAM header ends without ENDHDR"};
    if (word == "ENDHDR") break;
    if (word == "TUPLTYPE" || word.empty()) continue;  // the depth alone decides the layout
    Result<std::uint32_t> value = parse_pam_number(rest, 0xFFFFFFFFu, word);
    if (!value) return value.take_error();
    if (word == "WIDTH") layout.width = *value, has_width = true;
    else if (word == "HEIGHT") layout.height = *value, has_height = true;
    else if (word == "DEPTH") layout.depth = *value, has_depth = true;
    else if (word == "MAXVAL") layout.maxval = *value, has_maxval = true;
    else return Error{"PNM: unknown PAM header line " + to_utf8_lossy(word)};
  }
  if (!has_width || !has_height || !has_depth || !has_maxval) return Error{"PNM: incomplete PAM header"};
  if (layout.depth < 1 || layout.depth > 4)
    return Error{"PNM: unsupported PAM depth " + std::to_string(layout.depth)};
  if (layout.maxval < 1 || layout.maxval > 65535) return Error{"PNM: MAXVAL out of range"};
  return layout;
}

void store(RgbaIcon& icon, std::size_t pixel, const std::uint32_t* samples, const Layout& layout) {
  std::uint8_t* out = icon.rgba.data() + pixel * 4;
  auto scale = [&](std::uint32_t v) { return from_max_value(v, layout.maxval); };
  switch (layout.depth) {
    case 1:
      out[0] = out[1] = out[2] = scale(samples[0]);
      out[3] = 255;
      break;
    case 2:
      out[0] = out[1] = out[2] = scale(samples[0]);
      out[3] = scale(samples[1]);
      break;
    case 3:
      out[0] = scale(samples[0]);
      out[1] = scale(samples[1]);
      out[2] = scale(samples[2]);
      out[3] = 255;
      break;
    default:
      for (int c = 0; c < 4; ++c) out[c] = scale(samples[c]);
  }
}

}  // namespace

Result<RgbaIcon> decode_pnm(Bytes data) {
  if (data.size() < 2) return Error{"PNM: bad magic number"};
  Reader in(data);
  const char kind = static_cast<char>(data[1]);
  in.skip(2);
  Layout layout;
  if (kind == '7') {
    Result<Layout> pam = read_pam_header(in);
    if (!pam) return pam.take_error();
    layout = *pam;
  } else {
    if (in.at_end() || !(Reader::is_space(*in.here()) || *in.here() == '#'))
      return Error{"PNM: bad magic number"};
    Result<std::uint32_t> width = in.number(0xFFFFFFFFu, "width");
    if (!width) return width.take_error();
    Result<std::uint32_t> height = in.number(0xFFFFFFFFu, "height");
    if (!height) return height.take_error();
    layout.width = *width;
    layout.height = *height;
    const bool bitmap = kind == '1' || kind == '4';
    layout.depth = (kind == '3' || kind == '6') ? 3 : 1;
    if (!bitmap) {
      Result<std::uint32_t> maxval = in.number(65535, "maxval");
      if (!maxval) return maxval.take_error();
      if (*maxval == 0) return Error{"PNM: maxval must not be 0"};
      layout.maxval = *maxval;
    }
    // Exactly one white-space byte separates a raw header from its raster.
    if (kind >= '4') {
      if (in.at_end() || !Reader::is_space(*in.here())) return Error{"PNM: missing white space after header"};
      in.skip(1);
    }
  }
  if (Status size = check_dimensions(layout.width, layout.height); !size) return size.take_error();

  const std::size_t pixels = std::size_t{layout.width} * layout.height;
  const std::size_t samples = pixels * layout.depth;
  const bool plain = kind == '1' || kind == '2' || kind == '3';
  // Every sample takes at least one byte of plain text, and raw samples their
  // exact size: refuse before allocating for pixels the data cannot hold.
  std::size_t needed = 0;
  if (plain) {
    needed = samples;
  } else if (kind == '4') {
    needed = std::size_t{(layout.width + 7) / 8} * layout.height;
  } else {
    needed = samples * (layout.maxval > 255 ? 2 : 1);
  }
  if (in.left() < needed) return Error{"PNM: pixel data too short"};

  RgbaIcon icon = blank_icon(layout.width, layout.height);
  std::uint32_t sample[4] = {0, 0, 0, 0};
  if (kind == '1' || kind == '4') {
    // 1 is black in PBM.
    layout.maxval = 1;
    const std::size_t row_bytes = (layout.width + 7) / 8;
    for (std::size_t y = 0; y < layout.height; ++y) {
      // Rows of packed bits (P4) stand at fixed places; plain bits (P1) are
      // read one after another, and no row address is made for them: it
      // could point past the text.
      const std::uint8_t* row = kind == '4' ? in.here() + y * row_bytes : nullptr;
      for (std::size_t x = 0; x < layout.width; ++x) {
        std::uint32_t bit;
        if (row == nullptr) {
          Result<std::uint32_t> b = in.bit();
          if (!b) return b.take_error();
          bit = *b;
        } else {
          bit = (row[x / 8] >> (7 - x % 8)) & 1;
        }
        sample[0] = 1 - bit;
        store(icon, y * layout.width + x, sample, layout);
      }
    }
    return icon;
  }
  if (plain) {
    for (std::size_t p = 0; p < pixels; ++p) {
      for (std::uint32_t c = 0; c < layout.depth; ++c) {
        Result<std::uint32_t> v = in.number(layout.maxval, "sample");
        if (!v) return v.take_error();
        sample[c] = *v;
      }
      store(icon, p, sample, layout);
    }
    return icon;
  }
  const bool wide = layout.maxval > 255;
  const std::uint8_t* raster = in.here();
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::uint32_t c = 0; c < layout.depth; ++c) {
      const std::size_t i = p * layout.depth + c;
      const std::uint32_t v = wide ? (std::uint32_t{raster[i * 2]} << 8) | raster[i * 2 + 1] : raster[i];
      if (v > layout.maxval) return Error{"PNM: sample above maxval"};
      sample[c] = v;
    }
    store(icon, p, sample, layout);
  }
  return icon;
}

}  // namespace norvale::tray::decoders
