#include "norvale/picker/cjk_font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "norvale/common/io.h"
#include "norvale/gui/fonts.h"

namespace norvale::picker {

namespace {

constexpr std::string_view kNoFontWarning =
    "[norvale-picker] warning: no CJK font found; Chinese text may not render\n";

std::optional<std::vector<unsigned char>> read_whole_file(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  try {
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    unsigned char chunk[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return std::nullopt;
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::vector<CjkFontCandidate> cjk_font_candidates() {
  // Simplified Chinese, as fontconfig names the language.
  constexpr std::string_view kLanguage = "zh-cn";
  // Families that carry the Simplified Chinese forms, best first; then
  // whatever the system prefers for the language.
  constexpr std::string_view kFamilies[] = {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"};
  std::vector<CjkFontCandidate> candidates;
  const auto add = [&candidates](const std::string& path, int face_index) {
    for (const CjkFontCandidate& known : candidates) {
      if (known.path == path && known.face_index == face_index) return;
    }
    candidates.push_back({path, face_index});
  };
  for (std::string_view family : kFamilies) {
    if (auto font = gui::find_font_family(family, kLanguage)) add(font->path, font->face_index);
  }
  if (auto font = gui::find_font_for_language(kLanguage)) add(font->path, font->face_index);
  // Where Debian installs them, for a fontconfig that knows none.
  add("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2);
  add("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0);
  return candidates;
}

std::optional<CjkFont> read_first_font(const std::vector<CjkFontCandidate>& candidates) {
  for (const CjkFontCandidate& candidate : candidates) {
    auto bytes = read_whole_file(candidate.path);
    if (!bytes) continue;
    // A file that reads but holds no usable face at the index would make the
    // toolkit's font builder assert, so it is skipped like an unreadable one.
    if (!gui::font_face_usable(*bytes, candidate.face_index)) continue;
    CjkFont font{candidate.path, {}};
    font.data.bytes = std::move(*bytes);
    font.data.face_index = candidate.face_index;
    return font;
  }
  return std::nullopt;
}

void install_cjk_font(gui::CreationContext& context, const std::vector<CjkFontCandidate>& candidates) {
  std::optional<CjkFont> font = read_first_font(candidates);
  if (!font) {
    (void)write_all(STDERR_FILENO, kNoFontWarning);
    return;
  }
  gui::FontDefinitions fonts = gui::FontDefinitions::defaults();
  fonts.font_data["cjk"] = std::make_shared<const gui::FontData>(std::move(font->data));
  auto& proportional = fonts.families[gui::FontFamily::Proportional];
  proportional.insert(proportional.begin(), "cjk");
  context.set_fonts(std::move(fonts));
}

}  // namespace norvale::picker
