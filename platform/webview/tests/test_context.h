// A small application context for the framework's own tests, the example and
// the benchmarks: windows "main" and "replay" may call the listed commands
// from the built-in origin and from plain-HTTP pages on 127.0.0.1 or localhost.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "norvale/webview/context.h"

namespace norvale::webview::testing {

class TestContext final : public ApplicationContext {
 public:
  // `allowed` are the command names admitted; the built-in page table holds
  // "/index.html" (stored Brotli-compressed) when `index_page_br` is given.
  TestContext(std::set<std::string, std::less<>> allowed, std::string index_page_br = {});

  std::string_view product_name() const override { return "Trellis Test"; }
  std::string_view version_text() const override { return "0.1.0"; }
  std::string_view app_identifier() const override { return "org.norvale.trellis-test"; }
  const RgbaIcon& window_icon() const override { return icon_; }
  std::optional<std::string> asset(std::string_view path) const override;
  bool global_page_api() const override { return true; }
  std::span<const std::string_view> global_api_scripts() const override { return scripts_; }
  std::optional<std::string> extension_settings(std::string_view) const override { return std::nullopt; }
  Admission admit(const CommandCall& call) const override;

 private:
  std::set<std::string, std::less<>> allowed_;
  std::string index_page_br_;
  RgbaIcon icon_;
  std::vector<std::string_view> scripts_;
};

}  // namespace norvale::webview::testing
