// The demo as a person meets it: the stand-in core's own pages in the real
// norvale-shell, walked by the scripted tour that scripts/demo.sh runs where
// there is no desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell_session.h"

namespace norvale::shell::test {
namespace {

namespace fs = std::filesystem;

TEST(DemoTour, WalksTheWholeRoadOnTheShippedPages) {
  ShellSession session(ShellSession::DemoPages{});
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  const fs::path out = fs::temp_directory_path() / ("norvale-demo-tour-" + std::to_string(getpid()));
  norvale::test::ChildProcess tour({
      .argv = {"/usr/bin/python3", std::string(NORVALE_SOURCE_DIR) + "/tools/demo_core/tour/tour.py", "--shell",
               ShellSession::shell_path(), "--core-url", session.core_url(), "--out", out.string()},
      .pipe_stdin = false});
  const auto exit = tour.wait(280s);
  const std::string said = tour.stdout_text() + tour.stderr_text();
  ASSERT_TRUE(exit) << "the tour did not end\n" << said;

  // The road: load, pointer movement (the page keeps answering and its web
  // process keeps its size), typing, a bridge button, export through the
  // save panel, open through the open panel, the replay to its end, and
  // the replay page on a recording it must refuse and on a long idle one.
  std::vector<std::string> not_passed;
  for (const char* step : {"load", "pointer", "typing", "bridge", "export", "open", "replay", "refused", "idle"})
    if (said.find(std::string(" PASS ") + step + ": ") == std::string::npos) not_passed.push_back(step);
  EXPECT_EQ(not_passed, std::vector<std::string>{}) << said;
  EXPECT_TRUE(exit->exited && exit->status == 0) << "the tour ended with " << exit->status;
  if (!::testing::Test::HasFailure()) fs::remove_all(out);
  else std::fprintf(stderr, "the tour's screenshots are in %s\n", out.c_str());
}

}  // namespace
}  // namespace norvale::shell::test
