// Glob patterns over window and webview labels: "?" one character, "*" any run
// of characters, "[abc]", "[a-z]" and "[!abc]" one character of (or not of) a
// set; "[*]" and the like stand for the character itself. Labels are ASCII
// (the framework refuses others), so characters are bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/result.h"

namespace norvale::shell_config {

class LabelGlob {
 public:
  // Fails for an unclosed or empty "[...]".
  static Result<LabelGlob> compile(std::string_view pattern);

  // Whole-label match. Allocates nothing.
  bool matches(std::string_view label) const;

  std::string_view text() const { return text_; }

 private:
  struct Token {
    enum class Kind : std::uint8_t { literal, any_char, any_run, set };
    Kind kind;
    bool negated = false;
    char literal = 0;
    std::uint32_t ranges_begin = 0, ranges_end = 0;  // into ranges_, pairs of bounds
  };

  bool token_accepts(const Token& token, char c) const;

  std::string text_;
  std::vector<Token> tokens_;
  std::vector<char> ranges_;
  bool literal_only_ = true;
};

}  // namespace norvale::shell_config
