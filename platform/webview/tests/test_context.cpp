/*
 * Builds the test context and answers its two questions: asset expands the stored Brotli data only
 * for "/index.html", and admit applies its checks in order, refusing with the command's refusal
 * text at the first one that fails.
 */
#include "test_context.h"

#include "norvale/webview/assets.h"
#include "norvale/webview/page_api.h"

namespace norvale::webview::testing {

TestContext::TestContext(std::set<std::string, std::less<>> allowed, std::string index_page_br)
    : allowed_(std::move(allowed)), index_page_br_(std::move(index_page_br)) {
  icon_.width = 2;
  icon_.height = 2;
  // Four pixels of four RGBA bytes each (2 × 2 × 4 = 16 values): a red top row over a blue bottom
  // row.
  icon_.rgba = {200, 40, 40, 255, 200, 40, 40, 255, 40, 40, 200, 255, 40, 40, 200, 255};
  scripts_.push_back(page_api_script());
}

std::optional<std::string> TestContext::asset(std::string_view path) const {
  // Any other path, no stored data, or data that fails to expand all answer nullopt.
  if (path != "/index.html" || index_page_br_.empty()) return std::nullopt;
  auto page =
      brotli_expand({reinterpret_cast<const unsigned char*>(index_page_br_.data()), index_page_br_.size()});
  if (!page) return std::nullopt;
  return std::move(*page);
}

Admission TestContext::admit(const CommandCall& call) const {
  auto refuse = [&] { return Admission{false, refusal_text(call.command)}; };
  if (!allowed_.count(call.command)) return refuse();
  if (call.window_label != "main" && call.window_label != "replay") return refuse();
  // A local origin skips the scheme and host checks below.
  if (call.origin.local) return Admission{true, {}};
  if (!call.origin.remote) return refuse();
  const url::Url& page = *call.origin.remote;
  if (page.scheme() != "http") return refuse();
  if (page.hostname() != "127.0.0.1" && page.hostname() != "localhost") return refuse();
  return Admission{true, {}};
}

}  // namespace norvale::webview::testing
