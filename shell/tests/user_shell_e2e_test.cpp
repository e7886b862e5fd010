// A person's own norvale-shell and the shells the tests start never meet: each
// finds its single instance in its own runtime folder, so running the suite
// while using the app neither hands the tests' launches to the app nor ends it.
#include <gtest/gtest.h>

#include <string>

#include "norvale/test_support/scratch_folder.h"
#include "shell_session.h"

namespace norvale::shell::test {
namespace {

constexpr auto kScenario = R"JS(
(async () => { await report(role + '-loaded'); })();
)JS";

TEST(ShellBesideAUsersShell, NeitherReachesTheOther) {
  ShellSession session(kScenario);
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  // The person's runtime folder, as their login makes it; the session's own is another.
  const norvale::test::ScratchFolder user_runtime("user-runtime");
  ASSERT_NE(user_runtime.str(), session.gui().runtime_dir());

  auto users = session.start_shell({{"XDG_RUNTIME_DIR", user_runtime.str()}});
  ASSERT_EQ(session.wait_for("main-loaded", 1).size(), 1u) << users->stderr_text();

  // A test's shell is a first instance of its own: it opens its own main
  // window instead of handing its launch to the person's shell.
  auto tests = session.start_shell();
  EXPECT_EQ(session.wait_for("main-loaded", 2).size(), 2u) << tests->stderr_text();
  EXPECT_TRUE(tests->running()) << tests->stderr_text();

  // The person's own second launch still reaches the person's shell, which
  // outlives everything the tests did.
  auto again = session.start_shell({{"XDG_RUNTIME_DIR", user_runtime.str()}});
  auto again_exit = again->wait(std::chrono::seconds(60));
  ASSERT_TRUE(again_exit) << again->stderr_text();
  EXPECT_TRUE(again_exit->exited && again_exit->status == 0) << again->stderr_text();
  EXPECT_TRUE(users->running()) << users->stderr_text();
  EXPECT_TRUE(tests->running()) << tests->stderr_text();
}

}  // namespace
}  // namespace norvale::shell::test
