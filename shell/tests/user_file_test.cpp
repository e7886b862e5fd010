/*
 * Tests replace_file_contents and open_regular_file against real files, links, FIFOs and devices
 * in a scratch folder. A save through any chain of links, relative or dangling, writes the file
 * the chain ends at and leaves every link in place; an existing file keeps its permission bits,
 * and a new one gets 0666 less the mask. Each refusal must name its reason and leave the folder
 * exactly as it was. The fixture fixes the process umask, so the expected modes hold whatever mask
 * the test runner had.
 */
#include "user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "norvale/test_support/files.h"
#include "norvale/test_support/scratch_folder.h"

namespace norvale::shell {
namespace {

namespace fs = std::filesystem;

using norvale::test::folder_contents;
using norvale::test::read_file;

class UserFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "other");
    // With mask 022, a new file gets 0666 & ~022 = 0644. umask is process-wide, so TearDown
    // restores the old mask.
    old_mask_ = umask(022);
  }
  void TearDown() override { umask(old_mask_); }
  const norvale::test::ScratchFolder scratch_{"user-file"};
  // Binds to scratch_'s path, so it must stay declared after scratch_, which is built first.
  const fs::path& dir_ = scratch_.path();
  mode_t old_mask_ = 0;
};

TEST_F(UserFile, ReplacesTheFileALinkNamesWholeAndKeepsItsPermissions) {
  std::ofstream(dir_ / "kept.txt") << "old text";
  fs::permissions(dir_ / "kept.txt", fs::perms(0640));
  std::ofstream(dir_ / "other/far.txt") << "far";
  fs::create_symlink("kept.txt", dir_ / "link");
  fs::create_symlink("link", dir_ / "link-to-link");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("../other/far.txt", dir_ / "sub/far-link");
  // The dangling link names a file that does not exist yet; the last case expects the save to
  // create it.
  fs::create_symlink("made-by-link.txt", dir_ / "dangling");

  struct Case {
    const char* name;
    const char* written;  // the path the save chose
    const char* file;     // the file that holds the text afterwards
    fs::perms mode;
  };
  const Case cases[] = {
      {"a new file: 0666 less the mask", "new.txt", "new.txt", fs::perms(0644)},
      {"an existing file keeps its bits", "kept.txt", "kept.txt", fs::perms(0640)},
      {"through a link", "link", "kept.txt", fs::perms(0640)},
      {"through a link to a link", "link-to-link", "kept.txt", fs::perms(0640)},
      {"through a relative link into another folder", "sub/far-link", "other/far.txt", fs::perms(0644)},
      {"a dangling link makes the file it names", "dangling", "made-by-link.txt", fs::perms(0644)},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string text = std::string("text of round ") + std::to_string(++round);
    // Taken fresh each round, so each round compares only the change it made itself.
    auto expected = folder_contents(dir_);
    ASSERT_TRUE(replace_file_contents(dir_ / c.written, text)) << c.name;
    // Only a name directly in dir_ is updated in the expectation; the file under other/ is checked
    // after the loop.
    if (std::string_view(c.file).find('/') == std::string_view::npos) expected[c.file] = text;
    EXPECT_EQ(folder_contents(dir_), expected) << c.name;
    EXPECT_EQ(read_file(dir_ / c.file), text) << c.name;
    // fs::status follows links, so this reads the final file's bits. For example, other/far.txt
    // was made under mask 022 as 0644 and keeps 0644 after round 5.
    EXPECT_EQ(fs::status(dir_ / c.file).permissions(), c.mode) << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "sub/far-link"));
  EXPECT_EQ(folder_contents(dir_ / "sub"),
            (std::map<std::string, std::string>{{"far-link", "-> ../other/far.txt"}}));
  EXPECT_EQ(folder_contents(dir_ / "other"),
            (std::map<std::string, std::string>{{"far.txt", "text of round 5"}}));
}

TEST_F(UserFile, RefusesWhatItCannotReplaceAndLeavesItAsItWas) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("/dev/null", dir_ / "null");
  // The two links name each other. The expected text is the system's message for ELOOP.
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  struct Case {
    const char* name;
    fs::path path;
    const char* error;
  };
  const Case cases[] = {
      {"a FIFO, with nobody reading it", dir_ / "fifo", "not a regular file: a named pipe (FIFO)"},
      {"a folder", dir_ / "folder", "Is a directory"},
      {"a link to a device", dir_ / "null", "not a regular file: a character device"},
      {"links in a loop", dir_ / "loop-a", "Too many levels of symbolic links"},
      {"a folder that does not exist", dir_ / "missing/file.txt", "No such file or directory"},
  };
  // One snapshot serves all cases: no refusal may add, remove or change any entry.
  const auto before = folder_contents(dir_);
  for (const auto& c : cases) {
    auto replaced = replace_file_contents(c.path, "text");
    ASSERT_FALSE(replaced) << c.name;
    EXPECT_EQ(replaced.error(), c.error) << c.name;
    EXPECT_EQ(folder_contents(dir_), before) << c.name;
  }
  // Still a FIFO: the refusal did not replace the pipe with a regular file.
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
}

TEST_F(UserFile, ReadsAtMostTheSizeTheFileHadWhenOpened) {
  std::ofstream(dir_ / "growing.json") << "[1,2]";
  auto file = open_regular_file(dir_ / "growing.json");
  ASSERT_TRUE(file) << file.error();
  // Appended after opening, so the file now holds "[1,2],3]" (8 bytes). The read must stop at the
  // 5 bytes present when it was opened.
  std::ofstream(dir_ / "growing.json", std::ios::app) << ",3]";
  auto text = file->read(16);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "[1,2]");
  // The buffer reserves the size at opening plus the 16 passed to read, so capacity is at least
  // 21.
  EXPECT_GE(text->capacity(), 5u + 16u);
}

TEST_F(UserFile, OpensOnlyRegularFiles) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // The link is followed, so the check sees the character device behind it.
  fs::create_symlink("/dev/zero", dir_ / "zero");
  struct Case {
    const char* name;
    fs::path path;
    const char* error;
  };
  const Case cases[] = {
      {"a FIFO with no writer", dir_ / "fifo", "not a regular file: a named pipe (FIFO)"},
      {"a link to /dev/zero", dir_ / "zero", "not a regular file: a character device"},
      {"a folder", dir_, "Is a directory"},
      {"nothing", dir_ / "missing", "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto file = open_regular_file(c.path);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace norvale::shell
