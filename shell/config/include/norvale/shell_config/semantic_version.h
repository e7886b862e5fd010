// Semantic Versioning 2.0.0 (https://semver.org): MAJOR.MINOR.PATCH[-PRE][+BUILD].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "norvale/common/result.h"

namespace norvale::shell_config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-"; empty when absent
  std::string build;        // without the "+"; empty when absent

  static Result<SemanticVersion> parse(std::string_view text);
  std::string text() const;

  bool operator==(const SemanticVersion&) const = default;
};

}  // namespace norvale::shell_config
