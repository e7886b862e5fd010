// https://urlpattern.spec.whatwg.org/#tokenizing
#include "url_pattern_tokenizer.h"

#include <unicode/uchar.h>

#include "norvale/common/unicode.h"

namespace norvale::url {
namespace {

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_next_code_point() {
    std::size_t pos = next_index_;
    auto decoded = decode_utf8(input_, pos);
    code_point_ = decoded ? *decoded : 0xFFFD;
    next_index_ = decoded ? pos : next_index_ + 1;
  }
  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_token(Token::Type type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(Token{type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token_with_default_length(Token::Type type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(Token::Type type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  Status process_tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict) {
      return Error{"invalid URL pattern syntax at offset " + std::to_string(value_position)};
    }
    add_token_with_default_length(Token::Type::kInvalidChar, next_position, value_position);
    return {};
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

Result<std::vector<Token>> Tokenizer::run() {
  while (index_ < input_.size()) {
    seek_and_get_next_code_point(index_);
    const char32_t c = code_point_;
    if (c == '*') {
      add_token_with_default_position_and_length(Token::Type::kAsterisk);
      continue;
    }
    if (c == '+' || c == '?') {
      add_token_with_default_position_and_length(Token::Type::kOtherModifier);
      continue;
    }
    if (c == '\\') {
      if (next_index_ >= input_.size()) {
        if (Status s = process_tokenizing_error(next_index_, index_); !s) return s.take_error();
        continue;
      }
      std::size_t escaped_index = next_index_;
      get_next_code_point();
      add_token_with_default_length(Token::Type::kEscapedChar, next_index_, escaped_index);
      continue;
    }
    if (c == '{') {
      add_token_with_default_position_and_length(Token::Type::kOpen);
      continue;
    }
    if (c == '}') {
      add_token_with_default_position_and_length(Token::Type::kClose);
      continue;
    }
    if (c == ':') {
      std::size_t name_position = next_index_;
      const std::size_t name_start = name_position;
      while (name_position < input_.size()) {
        seek_and_get_next_code_point(name_position);
        if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
        name_position = next_index_;
      }
      if (name_position <= name_start) {
        if (Status s = process_tokenizing_error(name_start, index_); !s) return s.take_error();
        continue;
      }
      add_token_with_default_length(Token::Type::kName, name_position, name_start);
      continue;
    }
    if (c == '(') {
      int depth = 1;
      std::size_t regexp_position = next_index_;
      const std::size_t regexp_start = regexp_position;
      bool error = false;
      while (regexp_position < input_.size()) {
        seek_and_get_next_code_point(regexp_position);
        char32_t rc = code_point_;
        if (rc > 0x7F || (regexp_position == regexp_start && rc == '?')) {
          error = true;
          break;
        }
        if (rc == '\\') {
          if (regexp_position == input_.size() - 1) {
            error = true;
            break;
          }
          get_next_code_point();
          if (code_point_ > 0x7F) {
            error = true;
            break;
          }
          regexp_position = next_index_;
          continue;
        }
        if (rc == ')') {
          --depth;
          if (depth == 0) {
            regexp_position = next_index_;
            break;
          }
        } else if (rc == '(') {
          ++depth;
          if (regexp_position == input_.size() - 1) {
            error = true;
            break;
          }
          std::size_t temporary_position = next_index_;
          get_next_code_point();
          if (code_point_ != '?') {
            error = true;
            break;
          }
          next_index_ = temporary_position;
        }
        regexp_position = next_index_;
      }
      if (error || depth != 0 || regexp_position - regexp_start - 1 == 0) {
        if (Status s = process_tokenizing_error(regexp_start, index_); !s) return s.take_error();
        continue;
      }
      add_token(Token::Type::kRegexp, regexp_position, regexp_start, regexp_position - regexp_start - 1);
      continue;
    }
    add_token_with_default_position_and_length(Token::Type::kChar);
  }
  add_token_with_default_length(Token::Type::kEnd, index_, index_);
  return std::move(tokens_);
}

}  // namespace

bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace norvale::url
