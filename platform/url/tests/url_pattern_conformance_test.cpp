// Runs the web-platform-tests URL Pattern data (urlpatterntestdata.json).
//
// Skip rule: a case whose pattern text holds a custom regular-expression group
// (an unescaped "(") is skipped, since such groups are refused by design; a case
// that expects its pattern to be refused still runs, whatever the reason.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "conformance_data.h"
#include "norvale/url/url.h"
#include "norvale/url/url_pattern.h"

namespace norvale::url {
namespace {

using nlohmann::json;

constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

bool has_regexp_group(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == '(') return true;
  }
  return false;
}

bool uses_regexp_groups(const json& pattern) {
  for (const json& item : pattern) {
    if (item.is_string() && has_regexp_group(item.get<std::string>())) return true;
    if (item.is_object()) {
      for (const auto& [key, value] : item.items()) {
        if (value.is_string() && key != "baseURL" && has_regexp_group(value.get<std::string>())) {
          return true;
        }
      }
    }
  }
  return false;
}

UrlPatternInit init_from_json(const json& object) {
  UrlPatternInit init;
  auto take = [&](const char* key, std::optional<std::string>& field) {
    if (object.contains(key)) field = object[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

Result<UrlPattern> compile_case(const json& pattern) {
  UrlPatternOptions options;
  std::optional<std::string> base_url;
  // Arguments as a browser takes them: (input, options) or (input, baseURL, options).
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    if (pattern[i].is_string()) base_url = pattern[i].get<std::string>();
    if (pattern[i].is_object()) {
      if (i + 1 < pattern.size()) return Error{"options before the base URL"};
      options.ignore_case = pattern[i].value("ignoreCase", false);
    }
  }
  if (pattern.empty()) return UrlPattern::compile(UrlPatternInit{}, options);
  if (pattern[0].is_string()) {
    return UrlPattern::compile(pattern[0].get<std::string>(),
                               base_url ? std::optional<std::string_view>(*base_url) : std::nullopt, options);
  }
  if (base_url) return Error{"a base URL beside an init"};
  return UrlPattern::compile(init_from_json(pattern[0]), options);
}

// std::nullopt: no match; an error: the match itself throws.
Result<std::optional<UrlPatternResult>> exec_case(const UrlPattern& pattern, const json& inputs) {
  if (inputs.empty()) return pattern.exec(UrlPatternInit{});
  if (inputs[0].is_object()) {
    if (inputs.size() > 1) return Error{"a base URL beside an init"};
    return pattern.exec(init_from_json(inputs[0]));
  }
  std::optional<Url> base;
  if (inputs.size() > 1) {
    auto parsed = Url::parse(inputs[1].get<std::string>());
    if (!parsed) return std::optional<UrlPatternResult>();
    base = std::move(*parsed);
  }
  auto url = Url::parse(inputs[0].get<std::string>(), base ? &*base : nullptr);
  if (!url) return std::optional<UrlPatternResult>();
  return pattern.exec(*url);
}

std::string_view getter(const UrlPattern& pattern, std::string_view component) {
  if (component == "protocol") return pattern.protocol();
  if (component == "username") return pattern.username();
  if (component == "password") return pattern.password();
  if (component == "hostname") return pattern.hostname();
  if (component == "port") return pattern.port();
  if (component == "pathname") return pattern.pathname();
  if (component == "search") return pattern.search();
  return pattern.hash();
}

const UrlPatternComponentResult& component_of(const UrlPatternResult& result, std::string_view component) {
  if (component == "protocol") return result.protocol;
  if (component == "username") return result.username;
  if (component == "password") return result.password;
  if (component == "hostname") return result.hostname;
  if (component == "port") return result.port;
  if (component == "pathname") return result.pathname;
  if (component == "search") return result.search;
  return result.hash;
}

TEST(UrlPatternConformance, CasesWithoutRegexpGroups) {
  json data = test::load_conformance_json("urlpatterntestdata.json");
  ASSERT_TRUE(data.is_array());
  int checked = 0, skipped = 0;
  for (const json& entry : data) {
    const json& pattern_json = entry["pattern"];
    const bool expects_refusal = entry.contains("expected_obj") && entry["expected_obj"] == "error";
    if (!expects_refusal && uses_regexp_groups(pattern_json)) {
      ++skipped;
      continue;
    }
    ++checked;
    SCOPED_TRACE("pattern: " + pattern_json.dump() +
                 (entry.contains("inputs") ? " inputs: " + entry["inputs"].dump() : ""));
    auto pattern = compile_case(pattern_json);
    if (expects_refusal) {
      EXPECT_FALSE(pattern.ok()) << "compiled";
      continue;
    }
    if (!pattern) {
      ADD_FAILURE() << "refused: " << pattern.error();
      continue;
    }
    if (entry.contains("expected_obj")) {
      for (const auto& [component, expected] : entry["expected_obj"].items()) {
        EXPECT_EQ(getter(*pattern, component), expected.get<std::string>()) << component;
      }
    }
    if (!entry.contains("inputs")) continue;
    auto result = exec_case(*pattern, entry["inputs"]);
    const json& expected_match = entry["expected_match"];
    if (expected_match == "error") {
      EXPECT_FALSE(result.ok()) << "matched without error";
      continue;
    }
    if (!result) {
      ADD_FAILURE() << "match failed: " << result.error();
      continue;
    }
    if (expected_match.is_null()) {
      EXPECT_FALSE(result->has_value()) << "matched";
      continue;
    }
    if (!result->has_value()) {
      ADD_FAILURE() << "did not match";
      continue;
    }
    const json empty_components = entry.value("exactly_empty_components", json::array());
    for (const char* component : kComponents) {
      json expected;
      if (expected_match.contains(component)) {
        expected = expected_match[component];
      } else {
        expected = {{"input", ""}, {"groups", json::object()}};
        bool exactly_empty = false;
        for (const json& name : empty_components) exactly_empty |= name == component;
        if (!exactly_empty) expected["groups"]["0"] = "";
      }
      const UrlPatternComponentResult& actual = component_of(**result, component);
      EXPECT_EQ(actual.input, expected["input"].get<std::string>()) << component;
      std::map<std::string, std::optional<std::string>> expected_groups, actual_groups;
      for (const auto& [name, value] : expected["groups"].items()) {
        expected_groups[name] =
            value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
      }
      for (const auto& [name, value] : actual.groups) actual_groups[name] = value;
      EXPECT_TRUE(expected_groups == actual_groups) << component << " groups differ";
    }
  }
  EXPECT_GT(checked, 250);
  EXPECT_LT(skipped, 80);
}

}  // namespace
}  // namespace norvale::url
