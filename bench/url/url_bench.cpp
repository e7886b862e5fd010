// URLs parsed per second and pattern matches per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvale/url/url.h"
#include "norvale/url/url_pattern.h"

namespace {

using norvale::url::Url;
using norvale::url::UrlPattern;
using norvale::url::UrlPatternInit;

// What the shell meets: loopback core pages with ports, fragments and queries,
// long https addresses, and a few international hosts.
const std::vector<std::string>& typical_urls() {
  static const std::vector<std::string> urls = {
      "http://127.0.0.1:9374",
      "http://127.0.0.1:9374/",
      "http://127.0.0.1:9374/#/replay-session?standalone=1",
      "http://127.0.0.1:9374/#/replay-session?standalone=1&importKey=imp_1734336000123456789",
      "http://localhost:9374/index.html?lang=en#/settings",
      "http://localhost:5173/assets/app.js?v=1.4.0",
      "http://127.0.0.1:9374/api/recordings/42?limit=50&offset=100",
      "http://localhost:9374/#/sessions/2026-12-16T08:00:00Z",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one address over two lines
      "https://www.example.com/products/category/subcategory/item-12345?utm_source=newsletter"
      "&utm_medium=email&utm_campaign=winter#reviews",
      "https://docs.example.org/guide/getting-started/installation/linux/debian.html#apt",
      "https://cdn.example.net/static/js/vendor.8f2a1c3b.chunk.js",
      "https://user:secret@git.example.com:8443/org/repo/-/blob/main/src/index.ts?plain=1#L10",
      "https://api.example.com/v2/search?q=url+parser&page=3&per_page=100&sort=desc",
      "https://m\xC3\xBCnchen.example/stadt/",
      "https://b\xC3\xBC"
      "cher.example/katalog?seite=2",
      "https://\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88/",
  };
  return urls;
}

struct ConformanceInput {
  std::string input;
  std::optional<Url> base;
};

const std::vector<ConformanceInput>& conformance_inputs() {
  static const std::vector<ConformanceInput> inputs = [] {
    std::vector<ConformanceInput> out;
    std::ifstream file(std::string(NORVALE_CONFORMANCE_DIR) + "/wpt/urltestdata.json");
    std::stringstream text;
    text << file.rdbuf();
    auto data = nlohmann::json::parse(text.str(), nullptr, false);
    if (!data.is_array()) return out;
    for (const auto& entry : data) {
      if (!entry.is_object()) continue;
      ConformanceInput item{entry["input"].get<std::string>(), std::nullopt};
      if (entry["base"].is_string()) {
        auto base = Url::parse(entry["base"].get<std::string>());
        if (!base) continue;
        item.base = std::move(*base);
      }
      out.push_back(std::move(item));
    }
    return out;
  }();
  return inputs;
}

void BM_ParseTypicalUrls(benchmark::State& state) {
  const auto& urls = typical_urls();
  std::size_t bytes = 0;
  for (const auto& u : urls) bytes += u.size();
  for (auto _ : state) {
    for (const auto& u : urls) {
      auto url = Url::parse(u);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseTypicalUrls);

// The same list without its three international hosts, which go through ICU.
void BM_ParseTypicalAsciiUrls(benchmark::State& state) {
  const auto& all = typical_urls();
  const std::vector<std::string> urls(all.begin(), all.end() - 3);
  for (auto _ : state) {
    for (const auto& u : urls) {
      auto url = Url::parse(u);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
}
BENCHMARK(BM_ParseTypicalAsciiUrls);

void BM_ParseLoopbackCoreUrls(benchmark::State& state) {
  const auto& all = typical_urls();
  const std::vector<std::string> urls(all.begin(), all.begin() + 8);
  for (auto _ : state) {
    for (const auto& u : urls) {
      auto url = Url::parse(u);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * urls.size()));
}
BENCHMARK(BM_ParseLoopbackCoreUrls);

void BM_ParseConformanceInputs(benchmark::State& state) {
  const auto& inputs = conformance_inputs();
  for (auto _ : state) {
    for (const auto& item : inputs) {
      auto url = Url::parse(item.input, item.base ? &*item.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_ParseConformanceInputs);

// The permission set's preparation of a remote grant pattern.
UrlPattern compile_grant(std::string_view text) {
  UrlPatternInit init = UrlPattern::parse_constructor_string(text).value();
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";
  return UrlPattern::compile(init).value();
}

void BM_MatchGrantPatterns(benchmark::State& state) {
  const std::vector<UrlPattern> grants = {
      compile_grant("http://127.0.0.1:*"), compile_grant("http://127.0.0.1:*/*"),
      compile_grant("http://localhost:*"), compile_grant("http://localhost:*/*")};
  std::vector<Url> pages;
  for (const auto& u : typical_urls()) pages.push_back(Url::parse(u).value());
  std::size_t admitted = 0;
  for (auto _ : state) {
    for (const Url& page : pages) {
      for (const UrlPattern& grant : grants) admitted += grant.matches(page);
    }
  }
  benchmark::DoNotOptimize(admitted);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pages.size() * grants.size()));
}
BENCHMARK(BM_MatchGrantPatterns);

void BM_MatchAdmittedCorePage(benchmark::State& state) {
  const UrlPattern grant = compile_grant("http://127.0.0.1:*/*");
  const Url page = Url::parse("http://127.0.0.1:9374/#/replay-session?standalone=1&importKey=imp_1").value();
  for (auto _ : state) {
    bool admitted = grant.matches(page);
    benchmark::DoNotOptimize(admitted);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MatchAdmittedCorePage);

void BM_MatchNamedGroups(benchmark::State& state) {
  const UrlPattern pattern = UrlPattern::compile("http://localhost:*/api/:kind/:id{/*}?").value();
  const Url page = Url::parse("http://localhost:9374/api/recordings/42/events/7").value();
  for (auto _ : state) {
    bool admitted = pattern.matches(page);
    benchmark::DoNotOptimize(admitted);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MatchNamedGroups);

}  // namespace

BENCHMARK_MAIN();
