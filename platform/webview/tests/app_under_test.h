// Starts trellis_test_app in a test's GUI session and follows its output.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvale/test_support/child_process.h"
#include "norvale/test_support/scratch_folder.h"

namespace norvale::webview::testing {

class AppUnderTest {
 public:
  explicit AppUnderTest(std::vector<std::string> args);

  // Reads output until a line that begins with `prefix`; the whole line, or
  // nothing when the app ended or `timeout` passed first.
  std::optional<std::string> wait_line(const std::string& prefix,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The value of "REPORT <name> <json>".
  std::optional<nlohmann::json> wait_report(const std::string& name);
  void send(const std::string& order);
  test::ChildProcess& child() { return *child_; }
  const std::vector<std::string>& lines() const { return output_->lines(); }
  // Everything the app wrote, for failure messages.
  std::string describe() { return output_->describe(); }

 private:
  // Website data of each run stays in a folder of its own.
  test::ScratchFolder data_dir_{"trellis-test"};
  std::unique_ptr<test::ChildProcess> child_;
  std::unique_ptr<test::OutputLines> output_;
};

}  // namespace norvale::webview::testing
