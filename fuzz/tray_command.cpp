// norvale-tray's line reader: one input line through BunCommand::deserialize
// and, when it reads, through preprocess.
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
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "command_record.h"
#include "command_validation.h"
#include "image_fixtures.h"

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lay_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto command = BunCommand::deserialize(line);
  if (!command) {
    // A refused line is reported with its reason; an empty reason tells nothing.
    if (command.error().empty()) std::abort();
    return 0;
  }
  confine(*command);
  auto processed = norvale::tray::preprocess(std::move(*command));
  if (!processed && processed.error().empty()) std::abort();
  return 0;
}
