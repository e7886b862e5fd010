/*
 * Tests for the option readers and panel builders behind the save and open-recording channels.
 * SaveTextFileOptions::read turns the page's argument into a proposed name, a reveal flag, filters
 * and content, and save_panel builds the dialog from those. with_proposed_extension and the
 * dialog's written_path settle which path is written. recording_panel picks the open panel's
 * language from the locale.
 */
#include "file_channels.h"

#include <gtest/gtest.h>

namespace norvale::shell {
namespace {

using nlohmann::json;

using Filters = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Flattens the dialog's filters into name and extension pairs so they compare with plain vectors.
Filters filters_of(const webview_extensions::FileDialog& dialog) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& f : dialog.filters) out.emplace_back(f.name, f.extensions);
  return out;
}

TEST(SaveTextFileOptions, ReadsMembersWithTheirDefaults) {
  struct Case {
    const char* name;
    const char* arg;  // nullptr: absent
    std::string proposed;
    bool reveal;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> text_filter{{"Text", {"txt"}}};
  // A defaultFileName key, even when null, keeps defaultPath from being read. Only the last path
  // component is proposed, so "../escape.txt" proposes "escape.txt", while "/home/u/" and "a/.."
  // propose nothing. reveal counts only as a boolean. Filters without a text extension are
  // dropped, and when none remain the Text/txt filter is used. A filter without a name is called
  // "File", but an empty name is kept.
  const Case cases[] = {
      {"absent", nullptr, "export.txt", true, text_filter},
      {"not an object", "[1]", "export.txt", true, text_filter},
      {"defaultFileName null ignores defaultPath", R"({"defaultFileName":null,"defaultPath":"p.md"})",
       "export.txt", true, text_filter},
      {"defaultPath when name missing, its name only", R"({"defaultPath":"/home/u/notes"})", "notes", true,
       text_filter},
      {"a name that climbs out", R"({"defaultFileName":"../escape.txt"})", "escape.txt", true, text_filter},
      {"an absolute path", R"({"defaultFileName":"/abs/x.txt"})", "x.txt", true, text_filter},
      {"a path into a folder below", R"({"defaultFileName":"sub/inner.txt"})", "inner.txt", true,
       text_filter},
      {"a folder path names no file", R"({"defaultPath":"/home/u/"})", "", true, text_filter},
      {"the parent folder names no file", R"({"defaultFileName":"a/.."})", "", true, text_filter},
      {"dots in a name stay", R"({"defaultFileName":"..notes.txt"})", "..notes.txt", true, text_filter},
      {"empty name kept", R"({"defaultFileName":""})", "", true, text_filter},
      {"reveal false", R"({"reveal":false})", "export.txt", false, text_filter},
      {"reveal as text counts as missing", R"({"reveal":"false"})", "export.txt", true, text_filter},
      {"filters without usable extensions", R"({"filters":[{"extensions":[1,2]},"x",{"name":"N"}]})",
       "export.txt", true, text_filter},
      {"non-text extensions skipped, name defaults",
       R"({"filters":[{"extensions":[3,"md"]}]})",
       "export.txt",
       true,
       {{"File", {"md"}}}},
      {"extensions kept exactly",
       R"({"filters":[{"name":"","extensions":[".TXT","","md","md"]},{"name":"B","extensions":["b"]}]})",
       "export.txt",
       true,
       {{"", {".TXT", "", "md", "md"}}, {"B", {"b"}}}},
  };
  for (const auto& c : cases) {
    json arg = c.arg ? json::parse(c.arg) : json();
    const auto options = SaveTextFileOptions::read(c.arg ? &arg : nullptr);
    EXPECT_EQ(options.proposed_name, c.proposed) << c.name;
    EXPECT_EQ(options.reveal, c.reveal) << c.name;
    EXPECT_EQ(filters_of(save_panel(options)), c.filters) << c.name;
    // The dialog carries the same proposed name that the options hold.
    EXPECT_EQ(save_panel(options).proposed_name, c.proposed) << c.name;
  }
  // Content that is not a string reads as empty text.
  json content = json::parse(R"({"content":5})");
  EXPECT_EQ(SaveTextFileOptions::read(&content).content, "");
}

TEST(ProposedExtension, IsAddedOnlyWhenTheChosenNameHasNone) {
  struct Case {
    const char* proposed;
    const char* chosen;
    const char* written;
  };
  // The proposed name's last extension is added only when the chosen file name has none. For
  // example, "report.tar.gz" with "/d/backup" gives "/d/backup.gz". A leading dot, as in
  // ".profile", does not count as an extension, but a trailing dot does. A proposed name with no
  // extension, a leading-dot name, or a trailing dot adds nothing. The dot in folder "d.x" is
  // ignored.
  const Case cases[] = {
      {"report.tar.gz", "/d/backup", "/d/backup.gz"},
      {"export.txt", "/d/notes.md", "/d/notes.md"},
      {"export.txt", "/d/.profile", "/d/.profile.txt"},
      {"export.txt", "/d/name.", "/d/name."},
      {"export", "/d/name", "/d/name"},
      {".profile", "/d/name", "/d/name"},
      {"export.", "/d/name", "/d/name"},
      {"export.txt", "/d.x/name", "/d.x/name.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_proposed_extension(c.chosen, c.proposed).string(), c.written)
        << c.proposed << " " << c.chosen;
    // The panel asks before replacing the same file that the handler writes.
    SaveTextFileOptions options;
    options.proposed_name = c.proposed;
    // written_path must give the same path as with_proposed_extension in every case.
    EXPECT_EQ(save_panel(options).written_path(c.chosen).string(), c.written)
        << c.proposed << " " << c.chosen;
  }
}

TEST(RecordingPanel, SpeaksChineseForChineseLocales) {
  // The match is not a plain case-insensitive prefix test: "ZH-cn" and "zh-TW" get the Chinese
  // panel, while "ZH-TW" below gets English.
  for (const char* locale : {"zh-CN", "ZH-cn", "Zh", "zh-TW", "zh_CN", "zh"}) {
    const json arg = {{"locale", locale}};
    const auto dialog = recording_panel(OpenLocalRecordingFileOptions::read(&arg));
    EXPECT_EQ(dialog.title, "打开本地录制") << locale;
    const Filters chinese{{"JSON 录制", {"json"}}, {"所有文件", {"*"}}};
    EXPECT_EQ(filters_of(dialog), chinese);
  }
  for (const char* locale : {"ZH-TW", "en", "", "z"}) {
    const json arg = {{"locale", locale}};
    const auto dialog = recording_panel(OpenLocalRecordingFileOptions::read(&arg));
    EXPECT_EQ(dialog.title, "Open local recording") << locale;
    const Filters english{{"JSON recording", {"json"}}, {"All files", {"*"}}};
    EXPECT_EQ(filters_of(dialog), english);
  }
  // A locale that is not a string reads as empty, which gives the English panel.
  const json not_text = {{"locale", 5}};
  EXPECT_EQ(OpenLocalRecordingFileOptions::read(&not_text).locale, "");
}

TEST(StringItems, KeepsTextsInOrder) {
  // Non-string items are skipped, order and duplicates are kept, and a non-array gives an empty
  // list.
  EXPECT_EQ(string_items(json::parse(R"(["a",1,"b",null,"a"])")), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(string_items(json::parse("{}")).empty());
}

}  // namespace
}  // namespace norvale::shell
