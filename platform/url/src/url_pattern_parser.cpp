// https://urlpattern.spec.whatwg.org/#parsing-patterns
#include "url_pattern_parser.h"

#include "norvale/common/unicode.h"
#include "url_pattern_tokenizer.h"

namespace norvale::url {
namespace {

using TT = Token::Type;

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  // The segment wildcard regexp is computed once so add_part can recognize a regexp token that
  // equals it.
  PatternParser(const PatternOptions& options, EncodingCallback callback)
      : options_(options),
        callback_(callback),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run(std::string_view input);

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume(TT type) {
    // Reads the token at index_ with no bounds check. On a type mismatch it returns null and
    // leaves index_ unchanged.
    const Token& next = tokens_[index_];
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  const Token* try_consume_modifier() {
    // "?" and "+" arrive as kOtherModifier, while "*" has its own token type because it can also
    // be a wildcard.
    if (const Token* t = try_consume(TT::kOtherModifier)) return t;
    return try_consume(TT::kAsterisk);
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TT::kRegexp);
    // "*" counts as a wildcard only when no name precedes it. After ":p" it is left for
    // try_consume_modifier, so ":p*" means zero or more.
    if (!name_token && !token) token = try_consume(TT::kAsterisk);
    return token;
  }
  // https://urlpattern.spec.whatwg.org/#consume-a-required-token
  Result<const Token*> consume_required(TT type) {
    const Token* token = try_consume(type);
    if (!token)
      return Error{"invalid URL pattern: unexpected text at offset " + std::to_string(tokens_[index_].index)};
    return token;
  }
  // https://urlpattern.spec.whatwg.org/#consume-text
  std::string consume_text() {
    std::string result;
    for (;;) {
      // Collects consecutive char and escaped-char tokens until any other token; the result can be
      // empty.
      const Token* token = try_consume(TT::kChar);
      if (!token) token = try_consume(TT::kEscapedChar);
      if (!token) break;
      result += token->value;
    }
    return result;
  }
  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  Status maybe_add_part_from_pending_fixed_value() {
    // Fixed text accumulated across many tokens is flushed as a single encoded part, so "abc"
    // becomes one part. On an encoding error the pending text is kept.
    if (pending_fixed_value_.empty()) return {};
    auto encoded = callback_(pending_fixed_value_);
    if (!encoded) return encoded.take_error();
    pending_fixed_value_.clear();
    parts_.push_back(Part{Part::Type::kFixedText, std::move(*encoded), Part::Modifier::kNone, "", "", ""});
    return {};
  }
  Status add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
                  const std::string& suffix, const Token* modifier_token);
  bool is_duplicate_name(const std::string& name) const {
    for (const Part& part : parts_) {
      if (part.name == name) return true;
    }
    return false;
  }

  const PatternOptions& options_;
  EncodingCallback callback_;
  std::string segment_wildcard_regexp_;
  std::vector<Token> tokens_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
};

// https://urlpattern.spec.whatwg.org/#add-a-part
Status PatternParser::add_part(const std::string& prefix, const Token* name_token,
                               const Token* regexp_or_wildcard_token, const std::string& suffix,
                               const Token* modifier_token) {
  Part::Modifier modifier = Part::Modifier::kNone;
  if (modifier_token) {
    // Any other modifier text leaves the modifier at kNone.
    if (modifier_token->value == "?") modifier = Part::Modifier::kOptional;
    else if (modifier_token->value == "*") modifier = Part::Modifier::kZeroOrMore;
    else if (modifier_token->value == "+") modifier = Part::Modifier::kOneOrMore;
  }
  // A group with no name, no wildcard and no modifier, such as "{b}", just adds its text to the
  // pending fixed value. So "a{b}c" yields one fixed part "abc".
  if (!name_token && !regexp_or_wildcard_token && modifier == Part::Modifier::kNone) {
    pending_fixed_value_ += prefix;
    return {};
  }
  if (Status s = maybe_add_part_from_pending_fixed_value(); !s) return s;
  // A fixed group with a modifier, as in "{abc}?", becomes its own fixed part with that modifier,
  // while "{}?" adds nothing.
  if (!name_token && !regexp_or_wildcard_token) {
    if (prefix.empty()) return {};
    auto encoded = callback_(prefix);
    if (!encoded) return encoded.take_error();
    parts_.push_back(Part{Part::Type::kFixedText, std::move(*encoded), modifier, "", "", ""});
    return {};
  }
  std::string regexp_value;
  if (!regexp_or_wildcard_token) {
    regexp_value = segment_wildcard_regexp_;
  } else if (regexp_or_wildcard_token->type == TT::kAsterisk) {
    regexp_value = kFullWildcardRegexpValue;
  } else {
    regexp_value = regexp_or_wildcard_token->value;
  }
  Part::Type type = Part::Type::kRegexp;
  // A regexp that spells the segment or full wildcard is stored as that wildcard type with an
  // empty value, so "(.*)" and "*" give the same part.
  if (regexp_value == segment_wildcard_regexp_) {
    type = Part::Type::kSegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexpValue) {
    type = Part::Type::kFullWildcard;
    regexp_value.clear();
  }
  std::string name;
  if (name_token) {
    name = name_token->value;
  } else {
    // Unnamed groups are numbered 0, 1, 2 and so on, counting only unnamed groups.
    name = std::to_string(next_numeric_name_++);
  }
  // Checked against every earlier part, so validation work grows with the square of the group
  // count.
  if (is_duplicate_name(name)) return Error{"invalid URL pattern: duplicate group name " + name};
  auto encoded_prefix = callback_(prefix);
  if (!encoded_prefix) return encoded_prefix.take_error();
  auto encoded_suffix = callback_(suffix);
  if (!encoded_suffix) return encoded_suffix.take_error();
  parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
                        std::move(*encoded_suffix)});
  return {};
}

Result<std::vector<Part>> PatternParser::run(std::string_view input) {
  auto tokens = tokenize(input, TokenizePolicy::kStrict);
  if (!tokens) return tokens.take_error();
  tokens_ = std::move(*tokens);
  // Each pass consumes one name/wildcard, one fixed character, one "{...}" group, or the end
  // token.
  while (index_ < tokens_.size()) {
    const Token* char_token = try_consume(TT::kChar);
    const Token* name_token = try_consume(TT::kName);
    const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
    if (name_token || regexp_or_wildcard_token) {
      std::string prefix = char_token ? char_token->value : "";
      // A character before a name or wildcard becomes its prefix only when it equals the options'
      // prefix code point. With "/" as the prefix, "/:id" gives prefix "/", while "-:id" gives
      // fixed "-" and then the group.
      if (!prefix.empty() && prefix != options_.prefix_code_point) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      // Pending fixed text is flushed before the new part, so parts stay in source order.
      if (Status s = maybe_add_part_from_pending_fixed_value(); !s) return s.take_error();
      const Token* modifier_token = try_consume_modifier();
      if (Status s = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token); !s) {
        return s.take_error();
      }
      continue;
    }
    const Token* fixed_token = char_token;
    if (!fixed_token) fixed_token = try_consume(TT::kEscapedChar);
    if (fixed_token) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    if (try_consume(TT::kOpen)) {
      // Inside braces the text before and after the name or wildcard becomes the prefix and
      // suffix, whatever characters they are.
      std::string prefix = consume_text();
      const Token* inner_name = try_consume(TT::kName);
      const Token* inner_regexp = try_consume_regexp_or_wildcard(inner_name);
      std::string suffix = consume_text();
      if (auto close = consume_required(TT::kClose); !close) return close.take_error();
      const Token* modifier_token = try_consume_modifier();
      if (Status s = add_part(prefix, inner_name, inner_regexp, suffix, modifier_token); !s) {
        return s.take_error();
      }
      continue;
    }
    // Any other token must be the end. Remaining fixed text is flushed first; otherwise the error
    // reports the offending offset.
    if (Status s = maybe_add_part_from_pending_fixed_value(); !s) return s.take_error();
    if (auto end = consume_required(TT::kEnd); !end) return end.take_error();
  }
  // Reached once the end token has been consumed and index_ has run past the tokens.
  return std::move(parts_);
}

const char* modifier_string(Part::Modifier modifier) {
  switch (modifier) {
    case Part::Modifier::kOptional: return "?";
    case Part::Modifier::kZeroOrMore: return "*";
    case Part::Modifier::kOneOrMore: return "+";
    case Part::Modifier::kNone: break;
  }
  return "";
}

char32_t first_code_point(std::string_view text) {
  std::size_t pos = 0;
  auto c = decode_utf8(text, pos);
  // A failed decode yields U+FFFD, which callers then test as a name character.
  return c ? *c : 0xFFFD;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Builds "[^" plus the escaped delimiter plus "]+?". Delimiter "/" gives "[^\/]+?", and an empty
// delimiter gives "[^]+?".
std::string generate_segment_wildcard_regexp(const PatternOptions& options) {
  std::string result = "[^";
  // https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
  for (char c : options.delimiter_code_point) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  result += "]+?";
  return result;
}

// Backslash-escapes pattern syntax so the text parses back as literal: "a*b" becomes "a\*b".
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               EncodingCallback encoding_callback) {
  return PatternParser(options, encoding_callback).run(input);
}

// Rebuilds pattern text from parts, adding braces or escapes only where the text would otherwise
// parse back into different parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  const std::string segment_wildcard_regexp = generate_segment_wildcard_regexp(options);
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == Part::Type::kFixedText) {
      if (part.modifier == Part::Modifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}" + modifier_string(part.modifier);
      continue;
    }
    // Names that start with a digit were auto-numbered and are not written; such parts print as a
    // bare wildcard or regexp.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // A named segment followed directly by text that could continue the name needs braces, or ":a"
    // followed by "b" would reparse as ":ab". The same holds before an unnamed group, whose
    // "(...)" would attach to the name.
    if (!needs_grouping && custom_name && part.type == Part::Type::kSegmentWildcard &&
        part.modifier == Part::Modifier::kNone && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == Part::Type::kFixedText) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
    // Without braces, a preceding fixed part ending in the prefix character would be taken as this
    // part's prefix on reparse. For example, fixed "/" followed by an unprefixed ":id" would
    // reparse as prefix "/".
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == Part::Type::kFixedText &&
        !previous->value.empty() && !options.prefix_code_point.empty() &&
        previous->value.back() == options.prefix_code_point[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == Part::Type::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == Part::Type::kSegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp + ")";
    } else if (part.type == Part::Type::kFullWildcard) {
      // After an ungrouped name or regexp with no modifier, a bare "*" would read as that group's
      // modifier, so "(.*)" is written instead.
      if (!custom_name &&
          (!previous || previous->type == Part::Type::kFixedText ||
           previous->modifier != Part::Modifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // A suffix starting with a name character would extend the name on reparse, so a backslash
    // separates them: ":a" with suffix "b" prints as ":a\b".
    if (part.type == Part::Type::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

}  // namespace norvale::url
