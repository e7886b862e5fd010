#include "norvale/shell_config/label_glob.h"

namespace norvale::shell_config {

Result<LabelGlob> LabelGlob::compile(std::string_view pattern) {
  LabelGlob glob;
  glob.text_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '?') {
      glob.tokens_.push_back({Token::Kind::any_char});
      glob.literal_only_ = false;
    } else if (c == '*') {
      // "**" means the same as "*": labels have no separators to cross.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::any_run) {
        glob.tokens_.push_back({Token::Kind::any_run});
      }
      glob.literal_only_ = false;
    } else if (c == '[') {
      std::size_t j = i + 1;
      Token token{Token::Kind::set};
      if (j < pattern.size() && pattern[j] == '!') {
        token.negated = true;
        ++j;
      }
      token.ranges_begin = static_cast<std::uint32_t>(glob.ranges_.size());
      // A "]" right after the opening bracket belongs to the set.
      std::size_t first = j;
      while (j < pattern.size() && (pattern[j] != ']' || j == first)) {
        char low = pattern[j];
        char high = low;
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          high = pattern[j + 2];
          j += 2;
          if (static_cast<unsigned char>(high) < static_cast<unsigned char>(low)) {
            return Error{"invalid range in glob pattern: " + glob.text_};
          }
        }
        glob.ranges_.push_back(low);
        glob.ranges_.push_back(high);
        ++j;
      }
      if (j >= pattern.size()) return Error{"unclosed '[' in glob pattern: " + glob.text_};
      token.ranges_end = static_cast<std::uint32_t>(glob.ranges_.size());
      glob.tokens_.push_back(token);
      glob.literal_only_ = false;
      i = j;
    } else {
      glob.tokens_.push_back({Token::Kind::literal, false, c});
    }
  }
  return glob;
}

bool LabelGlob::token_accepts(const Token& token, char c) const {
  switch (token.kind) {
    case Token::Kind::literal: return token.literal == c;
    case Token::Kind::any_char: return true;
    case Token::Kind::any_run: return false;
    case Token::Kind::set: {
      auto u = static_cast<unsigned char>(c);
      bool in_set = false;
      for (std::uint32_t r = token.ranges_begin; r < token.ranges_end && !in_set; r += 2) {
        in_set =
            static_cast<unsigned char>(ranges_[r]) <= u && u <= static_cast<unsigned char>(ranges_[r + 1]);
      }
      return in_set != token.negated;
    }
  }
  return false;
}

bool LabelGlob::matches(std::string_view label) const {
  if (literal_only_) return label == text_;
  // Every token but "*" takes exactly one character, so remembering the last
  // "*" and retrying it one character further is enough (no exponential cases).
  std::size_t t = 0, s = 0;
  std::size_t star_token = tokens_.size(), star_label = 0;
  while (s < label.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) {
      star_token = t++;
      star_label = s;
    } else if (t < tokens_.size() && token_accepts(tokens_[t], label[s])) {
      ++t;
      ++s;
    } else if (star_token != tokens_.size()) {
      t = star_token + 1;
      s = ++star_label;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) ++t;
  return t == tokens_.size();
}

}  // namespace norvale::shell_config
