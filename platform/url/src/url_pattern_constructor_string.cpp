// https://urlpattern.spec.whatwg.org/#constructor-string-parsing
#include "url_pattern_canonicalization.h"
#include "url_pattern_internal.h"
#include "url_pattern_tokenizer.h"

namespace norvale::url {
namespace {

using TT = Token::Type;

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  // The states follow the order of URL parts. kInit is used before any protocol is found,
  // kAuthority before it is known whether userinfo or a host comes next, and kDone ends parsing.
  enum class State {
    kInit,
    kProtocol,
    kAuthority,
    kUsername,
    kPassword,
    kHostname,
    kPort,
    kPathname,
    kSearch,
    kHash,
    kDone
  };

  // input_ is a view, so the caller's string must outlive the parser. tokens_ must end with an end
  // token, which safe_token falls back on.
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run();

 private:
  // kInit, kAuthority and kDone have no slot and return nullptr; change_state never dereferences
  // the result for them.
  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::kProtocol: return &result_.protocol;
      case State::kUsername: return &result_.username;
      case State::kPassword: return &result_.password;
      case State::kHostname: return &result_.hostname;
      case State::kPort: return &result_.port;
      case State::kPathname: return &result_.pathname;
      case State::kSearch: return &result_.search;
      case State::kHash: return &result_.hash;
      default: return nullptr;
    }
  }
  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, std::size_t skip) {
    // Saves the text of the component being left.
    if (state_ != State::kInit && state_ != State::kAuthority && state_ != State::kDone) {
      *field(state_) = make_component_string();
    }
    if (state_ != State::kInit && new_state != State::kDone) {
      const bool before_host = state_ == State::kProtocol || state_ == State::kAuthority ||
                               state_ == State::kUsername || state_ == State::kPassword;
      if (before_host &&
          (new_state == State::kPort || new_state == State::kPathname || new_state == State::kSearch ||
           new_state == State::kHash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if ((before_host || state_ == State::kHostname || state_ == State::kPort) &&
          (new_state == State::kSearch || new_state == State::kHash) && !result_.pathname) {
        result_.pathname = protocol_matches_a_special_scheme_ ? "/" : "";
      }
      if ((before_host || state_ == State::kHostname || state_ == State::kPort ||
           state_ == State::kPathname) &&
          new_state == State::kHash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    // skip steps over delimiter tokens: 1 for ":", "?" or "#", 3 for "://". component_start_ then
    // marks the first token of the new component, and token_increment_ 0 keeps run from advancing
    // past it.
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }
  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    // Goes back to the first token of the current component and sets token_increment_ to 0, so the
    // loop rereads that token in the new state.
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }
  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& safe_token(std::size_t index) const {
    // Any index past the end yields the last token, which is the end token.
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    // Only literal characters count, so a ":" that begins a named group such as ":id" is never
    // taken as a delimiter.
    return token.type == TT::kChar || token.type == TT::kEscapedChar || token.type == TT::kInvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    // A "?" that modifies a preceding name, regexp, group close or asterisk, as in "/:id?", stays
    // part of the pathname.
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return !(previous.type == TT::kName || previous.type == TT::kRegexp || previous.type == TT::kClose ||
             previous.type == TT::kAsterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TT::kOpen; }
  bool is_group_close() const { return tokens_[token_index_].type == TT::kClose; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }
  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_component_string() const {
    // The component runs from the start of its first token to the start of the current token, so
    // the delimiter at the current token is left out.
    const Token& token = tokens_[token_index_];
    std::size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, token.index - start));
  }
  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  Status compute_protocol_matches_a_special_scheme_flag() {
    // The protocol text is compiled as a pattern to see whether it can match a special scheme; a
    // compile error stops the whole parse.
    auto component =
        Component::compile(make_component_string(), canonicalize_protocol, PatternOptions::default_options());
    if (!component) return component.take_error();
    protocol_matches_a_special_scheme_ = protocol_component_matches_special_scheme(*component);
    return {};
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  // While the depth is above zero, tokens inside "{...}" are skipped, so delimiters in a group
  // never change the state.
  int group_depth_ = 0;
  // Colons inside "[...]" belong to an IPv6 host and are not taken as a port prefix.
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_a_special_scheme_ = false;
  State state_ = State::kInit;
};

Result<UrlPatternInit> ConstructorStringParser::run() {
  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    if (tokens_[token_index_].type == TT::kEnd) {
      // Reaching the end in kInit means no protocol ":" was found. The input is then reread as
      // relative: a leading "#" starts the hash, "?" the search, and anything else the pathname,
      // so "/books" yields pathname "/books".
      if (state_ == State::kInit) {
        rewind();
        if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else {
          change_state(State::kPathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      // The input ended after "//" with no "@", "/", "?" or "#", so the whole remainder is reread
      // as a hostname.
      if (state_ == State::kAuthority) {
        rewind_and_set_state(State::kHostname);
        token_index_ += token_increment_;
        continue;
      }
      // Stores the last open component before leaving the loop.
      change_state(State::kDone, 0);
      break;
    }
    if (is_group_open()) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    if (group_depth_ > 0) {
      if (is_group_close()) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::kInit:
        // At the first ":" the parser rescans from the start with that text as the protocol.
        if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_protocol_suffix()) {
          if (Status s = compute_protocol_matches_a_special_scheme_flag(); !s) {
            return s.take_error();
          }
          State next_state = State::kPathname;
          std::size_t skip = 1;
          // "//" after the colon leads to the authority and skips "://". A special protocol
          // without the slashes, as in "https:example.com", still goes to the authority; any other
          // protocol goes straight to the pathname.
          if (next_is_authority_slashes()) {
            next_state = State::kAuthority;
            skip = 3;
          } else if (protocol_matches_a_special_scheme_) {
            next_state = State::kAuthority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::kAuthority:
        // An "@" means userinfo is present, so the authority text is rescanned as a username.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::kUsername);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::kHostname);
        }
        break;
      case State::kUsername:
        if (is_password_prefix()) {
          change_state(State::kPassword, 1);
        } else if (is_identity_terminator()) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_identity_terminator()) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        if (is_ipv6_open()) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (is_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (is_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone: break;
    }
    token_index_ += token_increment_;
  }
  // A hostname given without a port gets port "", so compile does not turn the port into "*".
  if (result_.hostname && !result_.port) result_.port = "";
  return std::move(result_);
}

}  // namespace

Result<UrlPatternInit> UrlPattern::parse_constructor_string(std::string_view input) {
  // Lenient tokenizing turns characters that are not valid pattern syntax into invalid-char tokens
  // instead of failing, and is_non_special_pattern_char still accepts those as delimiters.
  auto tokens = tokenize(input, TokenizePolicy::kLenient);
  if (!tokens) return tokens.take_error();
  return ConstructorStringParser(input, std::move(*tokens)).run();
}

}  // namespace norvale::url
