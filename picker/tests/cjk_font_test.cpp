/*
 * Tests how a CJK font is found and installed. read_first_font must skip candidates that are
 * missing, are directories, are empty or are not font collections, or that lack a face at the
 * given index. It must follow symbolic links and read the chosen file whole. cjk_font_candidates
 * must give fontconfig's findings before the two fixed system files. install_cjk_font must either
 * put "cjk" at the front of the proportional family or leave the fonts untouched after one
 * warning. Several tests need both fixed font files to be installed.
 */
#include "norvale/picker/cjk_font.h"

#include <gtest/gtest.h>

#include "norvale/test_support/scratch_folder.h"
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace norvale::picker {
namespace {

namespace fs = std::filesystem;

// Both fixed paths must exist on the test machine: the cases open them, copy them and measure
// their sizes.
constexpr const char* kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char* kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// SetUp fills the scratch folder with files that look like candidates but cannot be used, plus one
// usable link.
class CjkFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "a-directory");
    std::ofstream(dir_ / "empty.ttc").close();
    std::ofstream(dir_ / "text.ttc") << "not a font collection at all";
    // The link points at the real font, so a path inside the scratch folder can still be chosen.
    fs::create_symlink(kWqy, dir_ / "link.ttc");
  }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  // All fixture paths are built under this scratch folder.
  norvale::test::ScratchFolder dir_{"picker-fonts"};
};

TEST_F(CjkFontTest, TheFirstUsableCandidateWins) {
  struct Case {
    const char* name;
    std::vector<CjkFontCandidate> candidates;
    std::optional<std::string> chosen;
  } cases[] = {
      {"both present: the first", {{kNoto, 2}, {kWqy, 0}}, kNoto},
      {"first missing", {{at("missing.ttc"), 0}, {kWqy, 0}}, kWqy},
      {"first a directory", {{at("a-directory"), 0}, {kWqy, 0}}, kWqy},
      {"first empty", {{at("empty.ttc"), 0}, {kWqy, 0}}, kWqy},
      {"first reads but is no font", {{at("text.ttc"), 0}, {kWqy, 0}}, kWqy},
      {"first has no face at its index", {{kWqy, 7}, {kNoto, 2}}, kNoto},
      {"symbolic link to a font", {{at("link.ttc"), 0}}, at("link.ttc")},
      {"nothing usable", {{at("missing.ttc"), 0}, {at("empty.ttc"), 0}}, std::nullopt},
  };
  // The cases are checked in table order; an ASSERT failure ends the whole test, not just its
  // case.
  for (const Case& c : cases) {
    std::optional<CjkFont> font = read_first_font(c.candidates);
    ASSERT_EQ(font.has_value(), c.chosen.has_value()) << c.name;
    if (!font) continue;
    EXPECT_EQ(font->path, *c.chosen) << c.name;
    // file_size follows symbolic links, so for the link case the expected size is the target
    // font's size.
    EXPECT_EQ(font->data.bytes.size(), fs::file_size(*c.chosen)) << c.name << ": read whole";
  }
}

TEST(CjkFontCandidates, AreTheSystemCollectionsWithTheirSimplifiedChineseFaces) {
  auto candidates = cjk_font_candidates();
  ASSERT_EQ(candidates.size(), 2u);
  // The fixed list puts the file with face 2 first, ahead of the file with face 0.
  EXPECT_EQ(candidates[0].path, kNoto);
  EXPECT_EQ(candidates[0].face_index, 2);
  EXPECT_EQ(candidates[1].path, kWqy);
  EXPECT_EQ(candidates[1].face_index, 0);
}

// On a system whose fonts live elsewhere (another distribution), fontconfig
// names them. Asked in a child: fontconfig reads its configuration once.
TEST_F(CjkFontTest, CandidatesComeFromFontconfigBeforeTheDebianFiles) {
  // The fontconfig setup has only one font directory, holding a copy of kWqy, and a cache
  // directory inside the scratch folder.
  fs::create_directory(dir_ / "fonts");
  fs::copy_file(kWqy, dir_ / "fonts" / "microhei.ttc");
  std::ofstream(dir_ / "fonts.conf") << "<?xml version=\"1.0\"?><fontconfig><dir>"
                                     << (dir_ / "fonts").string() << "</dir><cachedir>"
                                     << (dir_ / "cache").string() << "</cachedir></fontconfig>";
  // The pipe carries the child's candidate list back to the parent as text lines of path and face
  // index.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    // FONTCONFIG_FILE must be set before the child's first fontconfig query.
    setenv("FONTCONFIG_FILE", (dir_ / "fonts.conf").c_str(), 1);
    std::string text;
    for (const CjkFontCandidate& candidate : cjk_font_candidates())
      text += candidate.path + " " + std::to_string(candidate.face_index) + "\n";
    (void)!write(pipe_fds[1], text.data(), text.size());
    // _exit ends the child without running the test framework's exit handlers a second time.
    _exit(0);
  }
  // The parent closes its write end so that read returns 0 once the child has exited.
  close(pipe_fds[1]);
  std::string text;
  char chunk[512];
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  waitpid(child, nullptr, 0);
  // The font found through fontconfig comes first with face 0, followed by the two fixed
  // candidates in their usual order.
  EXPECT_EQ(text, (dir_ / "fonts" / "microhei.ttc").string() + " 0\n" + kNoto + " 2\n" + kWqy + " 0\n");
}

TEST_F(CjkFontTest, InstallPutsCjkFirstInTheProportionalFamily) {
  gui::CreationContext context;
  testing::internal::CaptureStderr();
  // The candidate list is passed explicitly, so the outcome depends only on kWqy.
  install_cjk_font(context, {{kWqy, 0}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(context.fonts().has_value());
  const gui::FontDefinitions& fonts = *context.fonts();
  const auto& proportional = fonts.families.at(gui::FontFamily::Proportional);
  ASSERT_FALSE(proportional.empty());
  EXPECT_EQ(proportional.front(), "cjk");
  EXPECT_EQ(fonts.font_data.at("cjk")->face_index, 0);
  auto defaults = gui::FontDefinitions::defaults();
  EXPECT_EQ(fonts.families.at(gui::FontFamily::Monospace), defaults.families.at(gui::FontFamily::Monospace))
      << "monospace stays as it was";
  std::vector<std::string> rest(proportional.begin() + 1, proportional.end());
  // Apart from the new front entry, the proportional family equals the defaults in the same order.
  EXPECT_EQ(rest, defaults.families.at(gui::FontFamily::Proportional));
}

TEST_F(CjkFontTest, NoUsableFontWritesOneWarningAndLeavesTheFontsAlone) {
  gui::CreationContext context;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Both candidates fail: one path is missing and the other is a directory.
  install_cjk_font(context, {{at("missing.ttc"), 0}, {at("a-directory"), 0}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[norvale-picker] warning: no CJK font found; Chinese text may not render\n");
  // When no font is usable, the context's font definitions remain unset rather than being replaced
  // by defaults.
  EXPECT_FALSE(context.fonts().has_value());
}

}  // namespace
}  // namespace norvale::picker
