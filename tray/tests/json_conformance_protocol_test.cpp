// The JSON layer against the JSONTestSuite parsing cases: every y_ file is
// accepted, every n_ file refused; i_ files may go either way, except that
// a leading byte-order mark is always refused and every number is accepted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "json_reader.h"

namespace norvale::tray {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path suite_dir() { return fs::path(NORVALE_CONFORMANCE_DIR) / "json/test_parsing"; }

TEST(JsonConformance, AcceptsEveryYesCaseAndRefusesEveryNoCase) {
  int yes = 0, no = 0;
  ASSERT_TRUE(fs::is_directory(suite_dir())) << suite_dir();
  for (const auto& file : fs::directory_iterator(suite_dir())) {
    const std::string name = file.path().filename().string();
    const std::string text = read_file(file.path());
    const Status checked = check_json_text(text);
    if (name.rfind("y_", 0) == 0) {
      ++yes;
      EXPECT_TRUE(checked.ok()) << name << ": " << checked.error();
    } else if (name.rfind("n_", 0) == 0) {
      ++no;
      EXPECT_FALSE(checked.ok()) << name << " was accepted";
    }
  }
  EXPECT_GT(yes, 90);
  EXPECT_GT(no, 180);
}

TEST(JsonConformance, IndeterminateCasesNeverCrashAndByteOrderMarkIsRefused) {
  for (const auto& file : fs::directory_iterator(suite_dir())) {
    const std::string name = file.path().filename().string();
    if (name.rfind("i_", 0) != 0) continue;
    const Status checked = check_json_text(read_file(file.path()));
    if (name.find("BOM") != std::string::npos) {
      EXPECT_FALSE(checked.ok()) << name;
    }
    // Numbers too large or too small for a double are still JSON numbers.
    if (name.rfind("i_number_", 0) == 0) {
      EXPECT_TRUE(checked.ok()) << name << ": " << checked.error();
    }
  }
  EXPECT_FALSE(check_json_text("\xEF\xBB\xBF{}").ok());
  EXPECT_TRUE(check_json_text(" {} ").ok());
}

TEST(JsonConformance, DeepNestingIsCheckedWithoutExhaustingTheStack) {
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  EXPECT_TRUE(check_json_text(deep).ok());
  EXPECT_FALSE(check_json_text(std::string(1000000, '[')).ok());
}

}  // namespace
}  // namespace norvale::tray
