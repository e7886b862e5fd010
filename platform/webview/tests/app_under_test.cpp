/*
 * Starts the test app as a child process whose XDG data and cache folders sit in this run's
 * scratch folder and whose WebKit compositing is switched off, then follows the child's output
 * through one line reader. The waits read lines from that reader, and send writes each order to
 * the child's standard input as one line. `data_dir_` is declared before `child_`, so the folder
 * exists before the child starts.
 */
#include "app_under_test.h"

namespace norvale::webview::testing {

AppUnderTest::AppUnderTest(std::vector<std::string> args) {
  test::ChildOptions options;
  options.argv.push_back(TRELLIS_TEST_APP);
  for (auto& a : args) options.argv.push_back(std::move(a));
  options.env["XDG_DATA_HOME"] = (data_dir_ / "data").string();
  options.env["XDG_CACHE_HOME"] = (data_dir_ / "cache").string();
  options.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
  child_ = std::make_unique<test::ChildProcess>(std::move(options));
  output_ = std::make_unique<test::OutputLines>(*child_);
}

std::optional<std::string> AppUnderTest::wait_line(const std::string& prefix,
                                                   std::chrono::milliseconds timeout) {
  return output_->wait_line(prefix, timeout);
}

std::optional<nlohmann::json> AppUnderTest::wait_report(const std::string& name) {
  auto line = wait_line("REPORT " + name + " ");
  if (!line) return std::nullopt;
  // "REPORT ", the name and one space take 8 + name.size() bytes: for "builtin" the JSON starts at
  // byte 15. Parsing without exceptions turns bad JSON into nothing rather than a throw.
  auto value = nlohmann::json::parse(line->substr(8 + name.size()), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

void AppUnderTest::send(const std::string& order) { child_->write_stdin(order + "\n"); }

}  // namespace norvale::webview::testing
