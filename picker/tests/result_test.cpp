/*
 * Tests how picker results become compact JSON, pass through a shared slot, and land in a file.
 * serialize_result is checked byte for byte. The slot is filled by store_result and emptied by
 * take_result, where an empty slot reads as exit. write_result_file is checked for creating
 * directories, truncating, using relative and non-UTF-8 paths, and exiting with status 101 when a
 * path cannot be written.
 */
#include "norvale/picker/result.h"

#include <gtest/gtest.h>

#include "norvale/test_support/files.h"
#include "norvale/test_support/scratch_folder.h"
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace norvale::picker {
namespace {

namespace fs = std::filesystem;

using norvale::test::read_file;

class ResultFile : public ::testing::Test {
 protected:
  // Each test gets its own scratch folder.
  norvale::test::ScratchFolder dir_{"picker-result"};
};

TEST(SerializeResult, WritesTheExactCompactBytes) {
  struct Case {
    PickerResult result;
    std::string json;
  } cases[] = {
      {PickerResult::exit(), R"({"action":"exit"})"},
      {PickerResult::select("full", true), R"({"action":"select","mode":"full","rememberModeChoice":true})"},
      {PickerResult::select("full", false),
       R"({"action":"select","mode":"full","rememberModeChoice":false})"},
      {PickerResult::select("light", true),
       R"({"action":"select","mode":"light","rememberModeChoice":true})"},
      {PickerResult::select("light", false),
       R"({"action":"select","mode":"light","rememberModeChoice":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(serialize_result(c.result), c.json);
  // The sizes pin the exact bytes: "light" is one byte longer than "full" and "false" one longer
  // than "true", giving 59, 60, 60 and 61.
  EXPECT_EQ(serialize_result(cases[0].result).size(), 17u);
  EXPECT_EQ(serialize_result(cases[1].result).size(), 59u);
  EXPECT_EQ(serialize_result(cases[2].result).size(), 60u);
  EXPECT_EQ(serialize_result(cases[3].result).size(), 60u);
  EXPECT_EQ(serialize_result(cases[4].result).size(), 61u);
}

TEST(SharedResult, TakeEmptiesTheSlotAndALaterStoreReplacesAnEarlierOne) {
  SharedPickerResult slot = make_shared_result();
  EXPECT_EQ(take_result(slot), PickerResult::exit()) << "an empty slot gives Exit";
  store_result(slot, PickerResult::select("full", true));
  // The second store overwrites the first; the slot keeps only the latest result.
  store_result(slot, PickerResult::select("light", false));
  EXPECT_EQ(take_result(slot), PickerResult::select("light", false));
  EXPECT_EQ(take_result(slot), PickerResult::exit()) << "taking leaves the slot empty";
}

TEST(SharedResult, AHolderLeavingByAnExceptionBreaksTheLock) {
  SharedPickerResult slot = make_shared_result();
  try {
    auto guard = slot->lock();
    throw 1;
  } catch (int) {
  }
  // EXPECT_EXIT runs this in a child process. The guard left its scope during unwinding, so
  // take_result finds the lock broken, prints exactly "result lock" and exits with 101.
  EXPECT_EXIT(take_result(slot), ::testing::ExitedWithCode(101), "^result lock\n$");
}

TEST_F(ResultFile, WritesIntoMissingDirectoriesAndReplacesLongerContent) {
  fs::path nested = dir_ / "one" / "two" / "result.json";
  write_result_file(nested.string(), PickerResult::select("full", true));
  EXPECT_EQ(read_file(nested), R"({"action":"select","mode":"full","rememberModeChoice":true})");

  write_result_file(nested.string(), PickerResult::exit());
  // The 17-byte exit result must replace the 59-byte one entirely, with no leftover tail.
  EXPECT_EQ(read_file(nested), R"({"action":"exit"})") << "truncated, not appended";
}

TEST_F(ResultFile, ABareFileNameGoesToTheWorkingDirectory) {
  fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  write_result_file("result.json", PickerResult::select("light", false));
  // The working directory is restored before the check, so later tests do not run inside the
  // scratch folder.
  fs::current_path(before);
  EXPECT_EQ(read_file(dir_ / "result.json"),
            R"({"action":"select","mode":"light","rememberModeChoice":false})");
}

TEST_F(ResultFile, APathThatIsNotUtf8IsUsedByteForByte) {
  // \xff and \xfe are not valid UTF-8; the path must reach the file system unchanged.
  std::string path = (dir_ / "r\xff\xfe.json").string();
  write_result_file(path, PickerResult::exit());
  EXPECT_EQ(read_file(path), R"({"action":"exit"})");
}

TEST_F(ResultFile, UnwritablePathsStopWithStatus101) {
  std::ofstream(dir_ / "plain-file") << "x";
  const std::string cases[] = {
      dir_.str(),                                         // names a directory
      (dir_ / "plain-file" / "sub" / "r.json").string(),  // directory cannot be created
      (dir_ / "missing" / "").string(),                   // trailing slash: not a file name
  };
  // Each path fails for a different reason. EXPECT_EXIT keeps the exit with 101 from ending the
  // test run, and the message needs some detail after the prefix.
  for (const std::string& path : cases) {
    EXPECT_EXIT(write_result_file(path, PickerResult::exit()), ::testing::ExitedWithCode(101),
                "^write picker result file: .+\n$")
        << path;
  }
}

}  // namespace
}  // namespace norvale::picker
