// norvale-tray's line reader: one input line through BunCommand::deserialize
// and, when it reads, through preprocess. Every refusal says why, in UTF-8,
// since it goes to the core inside a JSON event.
//
// The same bytes also spell a JSON value that is valid by construction
// (numbers of any size among them); as the value of an ignored key it must
// never fail a line.
//
// preprocess reads the icon files a command names. Every path is confined to
// a scratch folder of this process before preprocess sees it (each "/"
// becomes "_"), so the fuzzer can reach the icon files laid there and nothing
// else on the machine.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "command_record.h"
#include "command_validation.h"
#include "image_fixtures.h"
#include "norvale/common/unicode.h"

namespace fs = std::filesystem;
using norvale::tray::BunCommand;
using norvale::tray::RawMenuItem;
namespace fixtures = norvale::tray::test;

namespace {

fs::path g_scratch;

void lay_file(const std::string& name, const fixtures::Bytes& bytes) {
  std::ofstream out(g_scratch / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void lay_scratch_folder() {
  char name[] = "/tmp/norvale-fuzz-tray-XXXXXX";
  if (!mkdtemp(name)) std::abort();
  g_scratch = name;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_scratch, ignored);
  });
  const fixtures::Bytes png = fixtures::png_rgba8(2, 2, fixtures::sample_rgba());
  lay_file("a.png", png);
  lay_file("A.PNG", png);
  lay_file("b.ico", fixtures::ico_with_png(png, 2, 2));
  lay_file("c.jpg", fixtures::jpeg_grey(3, 2, 90));
  lay_file("d.jpeg", fixtures::jpeg_grey(1, 1, 10));
  lay_file("e.gif", fixtures::gif_2x2());
  lay_file("f.ico", fixtures::ico_with_bmp32(2, 2, fixtures::sample_rgba()));
  lay_file("bad.png", fixtures::bytes_of("not an image"));
  lay_file("empty.ico", {});
  fs::create_directory(g_scratch / "dir.png");
}

void confine(std::string& path) {
  std::string name = path;
  for (char& c : name)
    if (c == '/') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  path = (g_scratch / name).string();
}

void confine(std::optional<std::string>& path) {
  if (path) confine(*path);
}

void confine(std::vector<RawMenuItem>& items) {
  for (RawMenuItem& item : items) {
    confine(item.icon);
    if (item.items) confine(*item.items);
  }
}

void confine(BunCommand& command) {
  confine(command.path);
  confine(command.icon);
  if (command.states)
    for (auto& [name, path] : *command.states) confine(path);
  if (command.items) confine(*command.items);
}

void check_reason(const std::string& reason) {
  if (reason.empty() || !norvale::is_valid_utf8(reason)) std::abort();
}

// Spends the fuzzer's bytes on choices; past the end every choice is 0.
class ValueWriter {
 public:
  explicit ValueWriter(std::string_view bytes) : bytes_(bytes) {}

  std::string value(int depth = 0) {
    std::string out;
    write(out, depth);
    return out;
  }

 private:
  std::uint8_t next() { return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0; }

  void digits(std::string& out, std::size_t count, bool leading_zero_allowed) {
    for (std::size_t i = 0; i < count; ++i) {
      char d = static_cast<char>('0' + next() % 10);
      if (i == 0 && !leading_zero_allowed && d == '0') d = '1';
      out.push_back(d);
    }
  }

  void number(std::string& out) {
    const std::uint8_t shape = next();
    if (shape & 1) out.push_back('-');
    // Up to 400 digits, so integers beyond any 64-bit or double range occur.
    const std::size_t length = shape & 2 ? 1 + next() % 8 : 1 + (next() * 2u) % 400;
    if (length == 1 && (shape & 4)) out.push_back('0');
    else digits(out, length, false);
    if (shape & 8) {
      out.push_back('.');
      digits(out, 1 + next() % 6, true);
    }
    if (shape & 16) {
      out.push_back(shape & 32 ? 'E' : 'e');
      if (shape & 64) out.push_back(shape & 128 ? '-' : '+');
      digits(out, 1 + next() % 12, true);
    }
  }

  void string(std::string& out) {
    static constexpr const char* kPieces[] = {"a",
                                              "\\\"",
                                              "\\\\",
                                              "\\/",
                                              "\\b\\f\\n\\r\\t",
                                              "\\u0041",
                                              "\\u00e9",
                                              "\\ud83d\\ude00",
                                              "\xC3\xA9",
                                              "\xF0\x9F\x98\x80",
                                              "\xE2\x80\xA8",
                                              " ",
                                              "1e400"};
    out.push_back('"');
    for (std::size_t n = next() % 6; n > 0; --n) out += kPieces[next() % std::size(kPieces)];
    out.push_back('"');
  }

  void write(std::string& out, int depth) {
    const std::uint8_t kind = next() % (depth < 12 ? 8 : 5);
    switch (kind) {
      case 0: out += "null"; break;
      case 1: out += "true"; break;
      case 2: out += "false"; break;
      case 3: number(out); break;
      case 4: string(out); break;
      case 5:
      case 6: {
        out.push_back('[');
        for (std::size_t n = next() % 4, i = 0; i < n; ++i) {
          if (i) out.push_back(',');
          if (next() & 1) out.push_back(' ');
          write(out, depth + 1);
        }
        out.push_back(']');
        break;
      }
      default: {
        out.push_back('{');
        for (std::size_t n = next() % 4, i = 0; i < n; ++i) {
          if (i) out.push_back(',');
          string(out);
          out.push_back(':');
          write(out, depth + 1);
        }
        out.push_back('}');
      }
    }
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

void check_ignored_value(std::string_view bytes) {
  const std::string value = ValueWriter(bytes).value();
  const std::string lines[] = {
      R"({"cmd_id":"c","zz":)" + value + R"(,"action":"clear"})",
      R"({"action":"set_menu","items":[{"type":"item","x":)" + value + R"(,"id":"a"}]})",
  };
  for (const std::string& line : lines) {
    auto command = BunCommand::deserialize(line);
    if (!command) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lay_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check_ignored_value(line);
  auto command = BunCommand::deserialize(line);
  if (!command) {
    check_reason(command.error());
    return 0;
  }
  confine(*command);
  auto processed = norvale::tray::preprocess(std::move(*command));
  if (!processed) check_reason(processed.error());
  return 0;
}
