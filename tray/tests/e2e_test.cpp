// norvale-tray as a child process on a private session bus, driven through its
// standard input and watched by a tray host of our own.
#include <gtest/gtest.h>

#include "norvale/test_support/scratch_folder.h"
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "norvale/common/unicode.h"
#include "norvale/test_support/child_process.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/tray_host.h"

namespace norvale::test {
namespace {

using namespace std::chrono_literals;

// A 1 x 1 PNG whose one pixel is RGBA 255, 0, 0, 255.
constexpr const char* kRedPixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";

// A big single-colour PNG: cheap to write and to validate once, costly for the
// main thread each time "set_state" shows it, which keeps the main thread busy
// while the reader queues what follows.
std::string write_big_png(const std::string& folder) {
  // Builds a 1024 x 1024 RGBA8 PNG by hand with zlib. The raw image data is one filter byte plus
  // 4096 pixel bytes per row, (4 * 1024 + 1) * 1024 = 4,195,328 bytes, and it compresses to little
  // because every pixel is the same.
  constexpr std::uint32_t side = 1024;
  std::string raw;
  raw.reserve((std::size_t{side} * 4 + 1) * side);
  for (std::uint32_t y = 0; y < side; ++y) {
    // Filter type 0 (none) starts each scanline, as the PNG format requires.
    raw.push_back('\0');
    for (std::uint32_t x = 0; x < side; ++x) raw.append("\x20\x40\x60\xff", 4);
  }
  // compressBound gives the worst-case output size. compress then stores the real length back into
  // packed_size, and the resize trims the buffer to it.
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
           raw.size());
  packed.resize(packed_size);
  // PNG stores its integers big-endian, most significant byte first.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // A chunk is the 4-byte length of the data alone, then the type and data, then a CRC32 computed
  // over the type and data but not the length.
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string body = type + data;
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    return be32(data.size()) + body + be32(static_cast<std::uint32_t>(crc));
  };
  // IHDR holds width, height, bit depth 8, colour type 6 (RGBA), and compression, filter and
  // interlace methods 0.
  std::string header = be32(side) + be32(side) + std::string("\x08\x06\x00\x00\x00", 5);
  // The eight-byte PNG signature comes first, then IHDR, IDAT and an empty IEND.
  std::string png =
      std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
  std::string path = folder + "/big.png";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned.
  std::ofstream(path, std::ios::binary) << png;
  return path;
}

class TrayE2E : public testing::Test {
 protected:
  // The session comes first, without an X display, so the host and later the tray both live on its
  // bus. A failed ASSERT here ends the test before the body runs.
  void SetUp() override {
    session_ = std::make_unique<GuiSession>(GuiSessionOptions{.x_display = false});
    ASSERT_TRUE(session_->ok()) << session_->error();
    host_ = std::make_unique<TrayHost>();
    ASSERT_TRUE(host_->ok()) << host_->error();
  }

  // The tray starts with no arguments. Its binary path comes from the NORVALE_TRAY_PATH build
  // definition.
  void start_tray() { tray_ = std::make_unique<ChildProcess>(ChildOptions{{NORVALE_TRAY_PATH}}); }

  // Starts the tray with a watcher present and waits for "ready" and the
  // registration.
  void start_registered() {
    // Starting the watcher before the tray lets the tray register at startup, which is the first
    // registration awaited below.
    ASSERT_TRUE(host_->start_watcher());
    start_tray();
    expect_line(R"({"event":"ready"})");
    ASSERT_TRUE(host_->wait_for_registration(1, 10s));
  }

  // Each command goes out as one line ended by a line feed.
  void send(const std::string& line) { ASSERT_TRUE(tray_->write_stdin(line + "\n")); }

  // A timeout becomes the placeholder "<no line>", so a missing reply shows as a plain mismatch in
  // expect_line.
  std::string next_line() { return tray_->read_stdout_line(10s).value_or("<no line>"); }

  void expect_line(const std::string& expected) { EXPECT_EQ(next_line(), expected); }

  // Sends a command and expects its reply as the next line.
  void command(const std::string& line, const std::string& reply) {
    send(line);
    expect_line(reply);
  }

  // A failed layout call is recorded, and an empty node is returned so labels yields an empty list
  // and the test goes on.
  HostMenuNode layout() {
    auto got = host_->layout();
    EXPECT_TRUE(got);
    return got.value_or(HostMenuNode{});
  }

  // Values are the host's printed forms, so labels keep their quotes, as in 'Open', and a
  // separator is spotted by the type text "'separator'" and shown as "---".
  static std::vector<std::string> labels(const HostMenuNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children) {
      out.push_back(child.property("type") == "'separator'" ? "---" : child.property("label"));
    }
    return out;
  }

  // The child process is released here, while host_ and session_ still exist.
  void TearDown() override { tray_.reset(); }

  // Defines the state "big" and returns a line that shows it.
  std::string define_big_state() {
    // Defining the state decodes the big file once, during validation. The returned line carries
    // its own line feed, so several copies can be joined into one write.
    std::string path = write_big_png(folder_.str());
    command(R"({"cmd_id":"define","action":"define_states","states":{"big":")" + path + "\"}}",
            R"({"event":"ack","cmd_id":"define"})");
    return R"({"cmd_id":"show","action":"set_state","state_name":"big"})"
           "\n";
  }

  // folder_ is declared first, so it is destroyed last, after the child that may still use the big
  // PNG written into it.
  norvale::test::ScratchFolder folder_{"tray-e2e"};
  std::unique_ptr<GuiSession> session_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<ChildProcess> tray_;
};

TEST_F(TrayE2E, StartsReadyRegisteredAndShowsItsDefaultAttributes) {
  start_registered();
  // Defaults on registration: the tooltip title is the program name, there is no icon, the label
  // is empty and the menu has no items.
  EXPECT_EQ(host_->property("ToolTip"), "('', [], 'norvale-tray', '')");
  EXPECT_EQ(host_->property("ItemIsMenu"), "false");
  EXPECT_EQ(host_->property("IconPixmap"), "[]");
  EXPECT_EQ(host_->property("XAyatanaLabel"), "''");
  EXPECT_TRUE(labels(layout()).empty());
}

TEST_F(TrayE2E, RepliesCarryTheCmdIdOfTheirCommand) {
  start_registered();
  struct Case {
    const char* line;
    const char* reply;
  };
  // cmd_id is echoed exactly: omitted when absent and kept when empty. The cases cover an error
  // from validation ('id'), one from applying the command ('zz' not found) and one for an unknown
  // action. The last line uses the positional array form, whose first element is the cmd_id and
  // second the action.
  const Case cases[] = {
      {R"({"cmd_id":"1","action":"add","id":"a","title":"A"})", R"({"event":"ack","cmd_id":"1"})"},
      {R"({"action":"add","id":"b","title":"B"})", R"({"event":"ack"})"},
      {R"({"cmd_id":"","action":"clear"})", R"({"event":"ack","cmd_id":""})"},
      {R"({"cmd_id":"2","action":"add","title":"A"})",
       R"({"event":"error","cmd_id":"2","message":"missing 'id'"})"},
      {R"({"cmd_id":"3","action":"rename","id":"zz","title":"Z"})",
       R"({"event":"error","cmd_id":"3","message":"'zz' not found"})"},
      {R"({"cmd_id":"4","action":"Quit"})",
       R"({"event":"error","cmd_id":"4","message":"unknown action 'Quit'"})"},
      {R"({"cmd_id":"5","action":"set_state","state_name":"busy"})",
       "{\"event\":\"error\",\"cmd_id\":\"5\",\"message\":\"state 'busy' is not defined \xE2\x80\x94 "
       "call define_states first\"}"},
      {R"(["6","get_autostart",null,null,null,null,null,null,null,null,null,null,null,"app",null])",
       R"({"event":"error","cmd_id":"6","message":"get_autostart should be handled in JS on non-Windows"})"},
  };
  for (const auto& c : cases) command(c.line, c.reply);
}

// The first reply read must come from the junk line, which proves that an empty line, a
// blank-and-tab line and a line of two no-break spaces each produce no output. A leading no-break
// space is not JSON whitespace, so that line fails to parse, and no cmd_id is echoed.
TEST_F(TrayE2E, UnreadableLinesAreAnsweredWithoutCmdIdAndBlankLinesNotAtAll) {
  start_registered();
  send("");
  send(" \t ");
  send("\xC2\xA0\xC2\xA0");
  send(R"({"cmd_id":"x","action":"clear"} junk)");
  std::string error = next_line();
  // rfind with position 0 only matches at the start, so this is a starts-with check.
  EXPECT_EQ(error.rfind(R"({"event":"error","message":"JSON parse error: )", 0), 0u) << error;
  send(
      "\xC2\xA0"
      R"({"cmd_id":"y","action":"clear"})");
  error = next_line();
  EXPECT_EQ(error.rfind(R"({"event":"error","message":"JSON parse error: )", 0), 0u) << error;
  // Carriage return before the line feed is part of the line end.
  command(R"({"cmd_id":"crlf","action":"clear"})"
          "\r",
          R"({"event":"ack","cmd_id":"crlf"})");
}

// Items appear in the order they were added, and parent_id places "Help" under the "More" submenu.
// A checked item reports toggle-state "1".
TEST_F(TrayE2E, ExportedLayoutFollowsAddSetMenuRemoveAndClear) {
  start_registered();
  command(R"({"cmd_id":"1","action":"add","id":"open","title":"Open"})", R"({"event":"ack","cmd_id":"1"})");
  command(R"({"cmd_id":"2","action":"add_check","id":"rec","title":"Record","checked":true})",
          R"({"event":"ack","cmd_id":"2"})");
  command(R"({"cmd_id":"3","action":"add_separator","id":"line"})", R"({"event":"ack","cmd_id":"3"})");
  command(R"({"cmd_id":"4","action":"add_submenu","id":"more","title":"More"})",
          R"({"event":"ack","cmd_id":"4"})");
  command(R"({"cmd_id":"5","action":"add","id":"help","title":"Help","parent_id":"more"})",
          R"({"event":"ack","cmd_id":"5"})");
  auto tree = layout();
  EXPECT_EQ(labels(tree), (std::vector<std::string>{"'Open'", "'Record'", "---", "'More'"}));
  ASSERT_EQ(tree.children.size(), 4u);
  EXPECT_EQ(tree.children[1].property("toggle-state"), "1");
  EXPECT_EQ(labels(tree.children[3]), std::vector<std::string>{"'Help'"});

  command(R"({"cmd_id":"6","action":"remove","id":"open"})", R"({"event":"ack","cmd_id":"6"})");
  command(R"({"cmd_id":"7","action":"set_enabled","id":"rec","enabled":false})",
          R"({"event":"ack","cmd_id":"7"})");
  tree = layout();
  EXPECT_EQ(labels(tree), (std::vector<std::string>{"'Record'", "---", "'More'"}));
  EXPECT_EQ(tree.children[0].property("enabled"), "false");

  // set_menu replaces the whole menu, and a nested entry may use the positional array form. The
  // underscore in "X_1" reaches the host doubled as 'X__1'.
  command(R"({"cmd_id":"8","action":"set_menu","items":[{"type":"item","id":"x","title":"X_1"},)"
          R"({"type":"submenu","id":"s","title":"S","items":[["check","c","C",null,null,null,null]]}]})",
          R"({"event":"ack","cmd_id":"8"})");
  tree = layout();
  EXPECT_EQ(labels(tree), (std::vector<std::string>{"'X__1'", "'S'"}));
  EXPECT_EQ(labels(tree.children[1]), std::vector<std::string>{"'C'"});

  command(R"({"cmd_id":"9","action":"clear"})", R"({"event":"ack","cmd_id":"9"})");
  EXPECT_TRUE(labels(layout()).empty());
}

// Clicking the check item flips its state, and the event carries the new value: true after the
// first click and false after the second, which is sent through menu_event_group.
TEST_F(TrayE2E, MenuClicksAreReportedAsClickAndCheckWithTheStateAfterTheClick) {
  start_registered();
  command(R"({"cmd_id":"1","action":"add","id":"open","title":"Open"})", R"({"event":"ack","cmd_id":"1"})");
  command(R"({"cmd_id":"2","action":"add_check","id":"rec","title":"Record"})",
          R"({"event":"ack","cmd_id":"2"})");
  auto tree = layout();
  // The ids come from the layout taken before any click.
  ASSERT_TRUE(host_->menu_event(find_menu_id(tree, "Open")));
  expect_line(R"({"event":"click","id":"open"})");
  ASSERT_TRUE(host_->menu_event(find_menu_id(tree, "Record")));
  expect_line(R"({"event":"check","id":"rec","checked":true})");
  ASSERT_TRUE(host_->menu_event_group({find_menu_id(tree, "Record")}));
  expect_line(R"({"event":"check","id":"rec","checked":false})");
  // The host sees the new state too.
  EXPECT_EQ(layout().children[1].property("toggle-state"), "0");
}

// ContextMenu gives "right". SecondaryActivate gives no line, since the next line expected is the
// "left" from Activate. A second Activate in quick succession gives "left" and then "double".
TEST_F(TrayE2E, TrayClicksFollowTheButtonTable) {
  start_registered();
  ASSERT_TRUE(host_->context_menu());
  expect_line(R"({"event":"tray_click","button":"right"})");
  ASSERT_TRUE(host_->secondary_activate());
  ASSERT_TRUE(host_->activate());
  expect_line(R"({"event":"tray_click","button":"left"})");
  // A second Activate right after the first is also a double click.
  ASSERT_TRUE(host_->activate());
  expect_line(R"({"event":"tray_click","button":"left"})");
  expect_line(R"({"event":"tray_click","button":"double"})");
  // The ack must be the next line, which proves that no further tray_click event was written
  // before it.
  command(R"({"cmd_id":"end","action":"clear"})", R"({"event":"ack","cmd_id":"end"})");
}

TEST_F(TrayE2E, TrayAttributesReachTheHost) {
  start_registered();
  // The red RGBA pixel must reach the host as ARGB 255, 255, 0, 0. The tooltip's escaped NUL cuts
  // the text, so the host sees only 'tip'. set_tray_title sets both the label and Title. Waiting
  // for one label signal lets the later property reads see the updates.
  command(std::string(R"({"cmd_id":"1","action":"set_icon_data","data":")") + kRedPixelPng + "\"}",
          R"({"event":"ack","cmd_id":"1"})");
  command(R"({"cmd_id":"2","action":"set_tooltip","title":"tip\u0000hidden"})",
          R"({"event":"ack","cmd_id":"2"})");
  command(R"({"cmd_id":"3","action":"set_tray_title","title":"REC"})", R"({"event":"ack","cmd_id":"3"})");
  ASSERT_TRUE(host_->wait_for_signal("XAyatanaNewLabel", 1, 5s));
  auto pixmaps = host_->icon_pixmaps();
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(pixmaps->size(), 1u);
  EXPECT_EQ((*pixmaps)[0].width, 1);
  EXPECT_EQ((*pixmaps)[0].argb, (std::vector<std::uint8_t>{255, 255, 0, 0}));
  EXPECT_EQ(host_->property("ToolTip"), "('', [], 'tip', '')");
  EXPECT_EQ(host_->property("XAyatanaLabel"), "'REC'");
  EXPECT_EQ(host_->property("Title"), "'REC'");
}

// Builds a set_icon_data line with a given cmd_id and the image sent as base64.
std::string set_icon_data(const std::string& cmd_id, const std::vector<std::uint8_t>& image) {
  return R"({"cmd_id":")" + cmd_id + R"(","action":"set_icon_data","data":")" + tray::test::base64(image) +
         "\"}";
}

// Copies the characters byte for byte, including bytes that are not valid UTF-8.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Images that once kept their command from being answered, or the reader
// from reading on, and numbers that once failed a line they do not matter to.
TEST_F(TrayE2E, HostileImagesAndIgnoredNumbersAreAnsweredAndReadingGoesOn) {
  start_registered();
  std::vector<std::uint8_t> exr = tray::test::exr_half(1, 1, {0, 0, 0, 0});
  exr[28] = 0xFF;  // the first channel's name, then a zero x sampling
  std::fill(exr.begin() + 38, exr.begin() + 42, 0);
  // U+FFFD in UTF-8. Bytes in a message that are not UTF-8 are replaced by it, so every reply
  // stays valid UTF-8.
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string line;
    std::string reply;  // the whole line, or with `starts` only its beginning
    bool starts = false;
  };
  // Every reply must be valid UTF-8 and answer its own cmd_id. Numbers too large or too small for
  // a double in keys that are ignored must still give an ack. The final plain command proves the
  // reader kept reading after the bad images.
  const Case cases[] = {
      {"hdr cut inside a run-length scanline",
       R"({"cmd_id":"h","action":"set_icon_data","data":"Iz9SQURJQU5DRQpGT1JNQVQ9MzItYml0X3JsZV9yZ2JlCgotWSAxK1ggMTYKAgIAEA=="})",
       R"({"event":"error","cmd_id":"h","message":"image decode error: HDR: scanline data ends early"})"},
      {"pam header line of bytes that are not utf-8",
       set_icon_data("pam", bytes_of("P7\nWIDTH 1\n\xFF\xFE 1\n")),
       R"({"event":"error","cmd_id":"pam","message":"image decode error: PNM: unknown PAM header line )" +
           replacement + replacement + "\"}"},
      {"exr channel named by a byte that is not utf-8", set_icon_data("exr", exr),
       R"({"event":"error","cmd_id":"exr","message":"image decode error: OpenEXR: )", true},
      {"ignored numbers beyond a double",
       R"({"cmd_id":"n","action":"clear","n":1e400,"m":[-1E+99999,{"x":1e-400}]})",
       R"({"event":"ack","cmd_id":"n"})"},
      {"a plain command after them", R"({"cmd_id":"after","action":"add","id":"a","title":"A"})",
       R"({"event":"ack","cmd_id":"after"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send(c.line);
    const std::string reply = next_line();
    EXPECT_TRUE(is_valid_utf8(reply));
    // For the exr case only the start of the message is fixed, but it must contain at least one
    // replacement character.
    if (c.starts) {
      EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply);
      EXPECT_NE(reply.find(replacement), std::string::npos) << reply;
    } else {
      EXPECT_EQ(reply, c.reply);
    }
  }
  // A clean quit with status 0 shows the process survived every case.
  send(R"({"action":"quit"})");
  auto exit = tray_->wait(10s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
}

// Each image is one opaque red pixel followed by one other pixel, or a single float pixel. Float
// channels are scaled to bytes, so blue 0.5 becomes 128 (127.5 rounded up) in the ARGB 255, 255,
// 0, 128.
TEST_F(TrayE2E, RunLengthBitmapAndFloatingPointTiffIconsReachTheHost) {
  start_registered();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    int width;
    std::vector<std::uint8_t> argb;
  };
  const Case cases[] = {
      {"bmp rle8",
       tray::test::bmp_rle(8, 2, 1, {0, 0, 0, 255, 0, 0}, {1, 1, 1, 0, 0, 1}),
       2,
       {255, 255, 0, 0, 255, 0, 0, 0}},
      {"bmp rle4",
       tray::test::bmp_rle(4, 2, 1, {0, 0, 0, 0, 0, 255}, {2, 0x01, 0, 1}),
       2,
       {255, 0, 0, 0, 255, 0, 0, 255}},
      {"tiff float32", tray::test::tiff_float32(1, 1, 4, {1.0f, 0.0f, 0.5f, 1.0f}), 1, {255, 255, 0, 128}},
  };
  std::size_t shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    command(set_icon_data("icon", c.image), R"({"event":"ack","cmd_id":"icon"})");
    // Each case adds one NewIcon signal, so the wait is for the running total.
    ASSERT_TRUE(host_->wait_for_signal("NewIcon", ++shown, 5s));
    auto pixmaps = host_->icon_pixmaps();
    ASSERT_TRUE(pixmaps);
    ASSERT_EQ(pixmaps->size(), 1u);
    EXPECT_EQ((*pixmaps)[0].width, c.width);
    EXPECT_EQ((*pixmaps)[0].argb, c.argb);
  }
}

// The core may stop reading while the tray writes to it; closing the tray's
// input must still end it, and never in the middle of a line.
TEST_F(TrayE2E, ClosingInputWhileTheCoreReadsNoMoreEndsBetweenTwoLines) {
  // In the first case, 1500 acks of about 228 bytes each far exceed what the paused pipe holds,
  // yet the process must exit while its output is unread. In the second, one 200,000-byte ack is
  // larger than the pipe, so exit waits until reading resumes and that line has been written
  // whole.
  struct Case {
    const char* name;
    std::size_t id_length;
    int commands;
    bool ends_unread;  // whether the process ends before anybody reads on
  };
  const Case cases[] = {
      {"short lines: the one that waits for the pipe has nothing written yet", 200, 1500, true},
      {"a line longer than the pipe holds is finished first", 200000, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_tray();
    expect_line(R"({"event":"ready"})");
    // With stdout paused, nothing drains the tray's output pipe, so its writes block once the pipe
    // is full.
    tray_->pause_stdout();
    const std::string id(c.id_length, 'i');
    std::string lines;
    for (int i = 0; i < c.commands; ++i)
      lines += R"({"cmd_id":")" + id +
               R"(","action":"clear"})"
               "\n";
    ASSERT_TRUE(tray_->write_stdin(lines));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls every 10 ms for up to 20 seconds until at least 60000 bytes are waiting in the pipe.
    while (tray_->stdout_bytes_in_pipe() < 60000 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    ASSERT_GE(tray_->stdout_bytes_in_pipe(), 60000u) << "the main thread never filled the pipe";
    // Closing input while a write is blocked is the situation under test.
    tray_->close_stdin();
    if (c.ends_unread) {
      auto exit = tray_->wait(10s);
      ASSERT_TRUE(exit) << "the process did not end while its output was not read";
      EXPECT_TRUE(exit->exited);
      EXPECT_EQ(exit->status, 0);
    }
    // Reading resumes in both cases, and the exit is awaited again.
    tray_->resume_stdout();
    auto exit = tray_->wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    const std::string out = tray_->stdout_text();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n') << "the last line was cut short";
    const std::string ack = R"({"event":"ack","cmd_id":")" + id + "\"}";
    // Splits the output on line feeds. Each piece must equal the full ack, so a line cut short or
    // merged with another fails here.
    std::size_t start = 0, count = 0;
    while (start < out.size()) {
      std::size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      ASSERT_EQ(out.compare(start, end - start, ack), 0) << "line " << count << " is not a whole ack";
      ++count;
      start = end + 1;
    }
    EXPECT_GE(count, 1u);
  }
}

// The quit line sits behind three slow shows. The three show acks come first, and the command
// after quit still runs and is acked. quit itself writes no line, and nothing follows once the
// process has exited with status 0.
TEST_F(TrayE2E, QuitStillRunsTheCommandsQueuedBehindIt) {
  start_registered();
  std::string show = define_big_state();
  ASSERT_TRUE(tray_->write_stdin(show + show + show +
                                 R"({"cmd_id":"q","action":"quit"})"
                                 "\n" +
                                 R"({"cmd_id":"after","action":"add","id":"z","title":"Z"})"
                                 "\n"));
  for (int i = 0; i < 3; ++i) expect_line(R"({"event":"ack","cmd_id":"show"})");
  expect_line(R"({"event":"ack","cmd_id":"after"})");
  auto exit = tray_->wait(10s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(tray_->read_stdout_line(1s), std::nullopt);
}

// The shows keep the main thread busy while the rejected command is checked on arrival. Its error
// must be among the first three of the four lines, ahead of at least one show ack, and all three
// acks must still appear.
TEST_F(TrayE2E, ARejectionOvertakesTheAckOfACommandStillQueued) {
  start_registered();
  std::string show = define_big_state();
  ASSERT_TRUE(tray_->write_stdin(show + show + show +
                                 R"({"cmd_id":"bad","action":"add"})"
                                 "\n"));
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(next_line());
  auto rejection =
      std::find(lines.begin(), lines.end(), R"({"event":"error","cmd_id":"bad","message":"missing 'id'"})");
  ASSERT_NE(rejection, lines.end());
  EXPECT_LT(rejection - lines.begin(), 3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), R"({"event":"ack","cmd_id":"show"})"), 3);
}

// End of input must end the process with status 0 and no further output.
TEST_F(TrayE2E, EndOfInputEndsTheProcessAtOnceWithStatusZero) {
  start_registered();
  command(R"({"cmd_id":"1","action":"clear"})", R"({"event":"ack","cmd_id":"1"})");
  tray_->close_stdin();
  auto exit = tray_->wait(10s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(tray_->read_stdout_line(1s), std::nullopt);
}

// The 0xFF byte inside the id makes the line invalid UTF-8. The process then exits with status 0
// and writes nothing for that line.
TEST_F(TrayE2E, ALineThatIsNotUtf8EndsTheProcessWithStatusZeroAndNoOutput) {
  start_registered();
  command(R"({"cmd_id":"1","action":"clear"})", R"({"event":"ack","cmd_id":"1"})");
  send("{\"cmd_id\":\"2\",\"action\":\"add\",\"id\":\"\xFF\",\"title\":\"x\"}");
  auto exit = tray_->wait(10s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(tray_->read_stdout_line(1s), std::nullopt);
}

// Items added before any watcher exists show up once it appears. When the watcher is stopped and
// started again, the tray registers a second time.
TEST_F(TrayE2E, RegistersWithAWatcherThatAppearsLate) {
  start_tray();
  expect_line(R"({"event":"ready"})");
  command(R"({"cmd_id":"1","action":"add","id":"a","title":"Early"})", R"({"event":"ack","cmd_id":"1"})");
  EXPECT_EQ(host_->registrations(), 0u);
  ASSERT_TRUE(host_->start_watcher());
  ASSERT_TRUE(host_->wait_for_registration(1, 10s));
  EXPECT_EQ(labels(layout()), std::vector<std::string>{"'Early'"});
  // A watcher that restarts is told again.
  host_->stop_watcher();
  ASSERT_TRUE(host_->start_watcher());
  ASSERT_TRUE(host_->wait_for_registration(2, 10s));
}

// With no session bus the tray writes one error event, starting with the fixed prefix, and then
// exits with status 1.
TEST(TrayE2ENoBus, WithoutASessionBusTheTrayEndsWithStatusOneAndAnErrorEvent) {
  GuiSession session({.x_display = false, .session_bus = false});
  ChildProcess tray(ChildOptions{{NORVALE_TRAY_PATH}});
  auto line = tray.read_stdout_line(10s);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->rfind(R"({"event":"error","message":"failed to initialise tray icon: )", 0), 0u) << *line;
  auto exit = tray.wait(10s);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 1);
}

}  // namespace
}  // namespace norvale::test
