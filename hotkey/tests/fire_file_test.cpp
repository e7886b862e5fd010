/*
 * Tests the fire-file helpers. format_unix_millis must print a UnixMillis in plain decimal across
 * its full range, and unix_millis_now must read the system clock in milliseconds. write_fire_file
 * must replace the whole content, honour the umask and the working directory, ignore each failure,
 * and close its descriptor. File tests each get a fresh ScratchFolder.
 */
#include "fire_file.h"

#include <gtest/gtest.h>

#include "norvale/test_support/files.h"
#include "norvale/test_support/scratch_folder.h"
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace norvale::hotkey {
namespace {

using norvale::test::read_file;

class FireFileTest : public ::testing::Test {
 protected:
  const norvale::test::ScratchFolder scratch_{"fire"};
  const std::string dir_ = scratch_.str();
};

TEST(FormatUnixMillis, DecimalDigitsWithoutLeadingZeros) {
  // All bits set gives the largest UnixMillis; this case and the UINT64_MAX + 1 case show the type
  // is wider than 64 bits, so formatting cannot go through a 64-bit integer.
  const UnixMillis max = ~UnixMillis{0};
  const struct {
    UnixMillis value;
    std::string digits;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {1700000000123, "1700000000123"},
      {static_cast<UnixMillis>(UINT64_MAX) + 1, "18446744073709551616"},
      {max, "340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_unix_millis(c.value), c.digits);
}

TEST(UnixMillisNow, AgreesWithTheSystemClock) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const UnixMillis now = unix_millis_now();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // The result must lie between two clock readings taken around the call, and 13 digits holds for
  // current millisecond times.
  EXPECT_GE(now, static_cast<UnixMillis>(before));
  EXPECT_LE(now, static_cast<UnixMillis>(after));
  EXPECT_EQ(format_unix_millis(now).size(), 13u);
}

TEST_F(FireFileTest, CreatesTheFileWithTheDigitsOnly) {
  const std::string path = dir_ + "/fire";
  // A known umask fixes the expected mode; it is restored right after the call because the mask is
  // process-wide.
  const mode_t old_mask = umask(022);
  write_fire_file(path, "1700000000123");
  umask(old_mask);
  EXPECT_EQ(read_file(path), "1700000000123");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);  // 0666 less the mask
}

TEST_F(FireFileTest, LongerOldContentIsReplacedWhole) {
  const std::string path = dir_ + "/fire";
  // Old content longer than the new digits must leave no tail, so the write has to truncate.
  std::ofstream(path) << "an older and much longer content\n";
  write_fire_file(path, "42");
  EXPECT_EQ(read_file(path), "42");
}

TEST_F(FireFileTest, FailuresAreSwallowed) {
  write_fire_file(dir_ + "/missing/fire", "1");  // no such directory
  write_fire_file(dir_, "1");                    // a directory
  write_fire_file("", "1");                      // empty path
  // None of the calls may fail the test, and the write into a missing directory must not create
  // it.
  EXPECT_EQ(access((dir_ + "/missing").c_str(), F_OK), -1);
}

TEST_F(FireFileTest, RelativePathFollowsTheWorkingDirectory) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  write_fire_file("relative-fire", "5");
  // The working directory is process-wide, so it is restored before reading the result.
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(read_file(dir_ + "/relative-fire"), "5");
}

TEST_F(FireFileTest, DescriptorIsNotLeftOpen) {
  const std::string path = dir_ + "/fire";
  write_fire_file(path, "1");
  // Each open descriptor of this process is a link under /proc/self/fd; none may still point at
  // the fire file, and unreadable links give an empty path.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    EXPECT_NE(std::filesystem::read_symlink(entry.path(), error).string(), path);
  }
}

}  // namespace
}  // namespace norvale::hotkey
