// https://urlpattern.spec.whatwg.org/#tokenizing
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/result.h"

namespace norvale::url {

// https://urlpattern.spec.whatwg.org/#token
struct Token {
  enum class Type {
    kOpen,
    kClose,
    kRegexp,
    kName,
    kChar,
    kEscapedChar,
    kOtherModifier,
    kAsterisk,
    kEnd,
    kInvalidChar
  };
  Type type = Type::kInvalidChar;
  std::size_t index = 0;  // byte offset into the input
  std::string value;
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy { kStrict, kLenient };

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t c, bool first);

}  // namespace norvale::url
