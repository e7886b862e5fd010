#include "app_under_test.h"

#include <cstdlib>

namespace norvale::webview::testing {

AppUnderTest::AppUnderTest(std::vector<std::string> args) {
  char folder[] = "/tmp/trellis-test-XXXXXX";
  data_dir_ = mkdtemp(folder) ? folder : "/tmp";
  test::ChildOptions options;
  options.argv.push_back(TRELLIS_TEST_APP);
  for (auto& a : args) options.argv.push_back(std::move(a));
  // Website data of each run stays in its own folder.
  options.env["XDG_DATA_HOME"] = data_dir_ + "/data";
  options.env["XDG_CACHE_HOME"] = data_dir_ + "/cache";
  options.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
  child_ = std::make_unique<test::ChildProcess>(std::move(options));
}

std::optional<std::string> AppUnderTest::wait_line(const std::string& prefix,
                                                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines come in any order across windows: look at every one not yet taken.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!taken_[i] && lines_[i].rfind(prefix, 0) == 0) {
        taken_[i] = true;
        return lines_[i];
      }
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = child_->read_stdout_line(left);
    if (!line) return std::nullopt;
    lines_.push_back(*line);
    taken_.push_back(false);
  }
}

std::optional<nlohmann::json> AppUnderTest::wait_report(const std::string& name) {
  auto line = wait_line("REPORT " + name + " ");
  if (!line) return std::nullopt;
  auto value = nlohmann::json::parse(line->substr(8 + name.size()), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string AppUnderTest::describe() {
  std::string text = "stdout:\n";
  for (const auto& line : lines_) text += "  " + line + "\n";
  return text + "unread stdout:\n" + child_->stdout_text() + "stderr:\n" + child_->stderr_text();
}

void AppUnderTest::send(const std::string& order) { child_->write_stdin(order + "\n"); }

}  // namespace norvale::webview::testing
