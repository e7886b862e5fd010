// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// The parser writes the URL record straight into its serialisation: the basic URL
// parser sets the components in href order (scheme, credentials, host, port, path,
// query, fragment), so each state appends to the buffer, and the rare steps that
// take something back (shortening the path, dropping a copied query, emptying a
// file host) only ever touch the end of it.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "host.h"
#include "norvale/common/unicode.h"
#include "norvale/url/url.h"
#include "norvale/url/url_error.h"
#include "percent_encoding.h"
#include "url_parser.h"

namespace norvale::url {
namespace {

constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  // Accepts '|' as well as ':', as in "C|"; the path state rewrites it to ':'.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // The drive letter must be the whole string or be followed by a delimiter: "C:/x" qualifies,
  // "C:x" does not.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }
// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot(std::string_view s) {
  // Any mix of '.' and "%2e" in either case counts, e.g. ".%2E".
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Returns -1 when the scheme has no default, so no parsed port can equal it.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// Writes the URL record straight into url_.href_ and sets each component's offsets as it appends,
// so the Url getters slice the buffer directly. Each state method advances p_ over what it
// consumed and returns the next state to run().
class UrlBuilder {
 public:
  // Keeps a view of the input and a pointer to the base, both of which must stay alive while run()
  // works.
  UrlBuilder(std::string_view input, const Url* base) : in_(input), base_(base) {}

  Result<Url> run();
  // Path start state and path state with a state override, on a URL without host.
  void run_path_override(bool special);
  Url& url() { return url_; }

 private:
  enum class State {
    kSchemeStart,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
    kDone,
  };

  // Bytes are widened as unsigned, so kEof never equals an input byte.
  int c() const { return p_ < in_.size() ? static_cast<unsigned char>(in_[p_]) : kEof; }
  int peek(std::size_t ahead = 1) const {
    return p_ + ahead < in_.size() ? static_cast<unsigned char>(in_[p_ + ahead]) : kEof;
  }
  std::string_view remaining_from_pointer() const { return in_.substr(std::min(p_, in_.size())); }
  bool special() const { return url_.scheme_type_ != Url::SchemeType::kOther; }
  bool is_file() const { return url_.scheme_type_ == Url::SchemeType::kFile; }
  // Offsets are 32-bit; run() refuses a result that does not fit.
  std::uint32_t size() const { return static_cast<std::uint32_t>(out().size()); }
  std::string& out() { return url_.href_; }
  const std::string& out() const { return url_.href_; }

  void set_scheme(std::string_view scheme);
  void copy_scheme_from_base();
  void begin_authority();
  void set_host_text(std::string_view host);
  void copy_authority_from_base();
  void copy_path_from_base();
  void copy_query_from_base();
  std::string_view base_path() const;
  void set_query_empty();
  void set_query_null();
  void set_fragment_empty();
  void shorten_path();
  std::string_view current_path() const { return std::string_view(out()).substr(url_.path_start_); }

  State scheme_start();
  State no_scheme();
  State relative();
  State relative_slash();
  Result<State> authority();
  Result<State> host();
  Result<State> port();
  State file();
  State file_slash();
  Result<State> file_host();
  State path_start();
  State path();
  State opaque_path();
  State query();
  State fragment();
  void finish();

  std::string_view in_;
  const Url* base_;
  std::size_t p_ = 0;
  Url url_;
  bool state_override_ = false;
};

// Starts a fresh buffer with the lowercased scheme and ':'; path_start_ points after it, so a URL
// without authority begins its path there, e.g. at 7 for "mailto:".
void UrlBuilder::set_scheme(std::string_view scheme) {
  out().clear();
  for (char ch : scheme) out() += ascii_lower(ch);
  std::string_view lower_scheme(out());
  url_.scheme_end_ = static_cast<std::uint32_t>(scheme.size());
  using T = Url::SchemeType;
  T type = T::kOther;
  if (lower_scheme == "http") type = T::kHttp;
  else if (lower_scheme == "https") type = T::kHttps;
  else if (lower_scheme == "ws") type = T::kWs;
  else if (lower_scheme == "wss") type = T::kWss;
  else if (lower_scheme == "ftp") type = T::kFtp;
  else if (lower_scheme == "file") type = T::kFile;
  url_.scheme_type_ = type;
  out() += ':';
  url_.path_start_ = size();
}

void UrlBuilder::copy_scheme_from_base() {
  out().assign(base_->href_, 0, base_->scheme_end_ + 1);
  url_.scheme_end_ = base_->scheme_end_;
  url_.scheme_type_ = base_->scheme_type_;
  url_.path_start_ = size();
}

void UrlBuilder::begin_authority() {
  out() += "//";
  // Every authority offset starts right after "//", so userinfo and host read as empty until later
  // states move them.
  url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = size();
  url_.has_host_ = true;
}

// Valid only while nothing follows the host in the buffer.
void UrlBuilder::set_host_text(std::string_view host) {
  // Replaces everything from host_start_ on, which is why nothing may follow the host yet.
  out().resize(url_.host_start_);
  out() += host;
  url_.host_end_ = url_.path_start_ = size();
}

void UrlBuilder::copy_authority_from_base() {
  // A base without host adds nothing, leaving has_host_ false.
  if (!base_->has_host_) return;
  // Same scheme, so the offsets carry over unchanged.
  out().append(base_->href_, base_->scheme_end_ + 1, base_->path_start_ - base_->scheme_end_ - 1);
  url_.has_host_ = true;
  url_.username_end_ = base_->username_end_;
  url_.host_start_ = base_->host_start_;
  url_.host_end_ = base_->host_end_;
  url_.port_ = base_->port_;
  url_.path_start_ = size();
}

std::string_view UrlBuilder::base_path() const {
  return std::string_view(base_->href_).substr(base_->path_start_, base_->path_end() - base_->path_start_);
}

void UrlBuilder::copy_path_from_base() { out() += base_path(); }

void UrlBuilder::copy_query_from_base() {
  if (!base_->has_query_) return;
  std::uint32_t end =
      base_->has_fragment_ ? base_->fragment_start_ : static_cast<std::uint32_t>(base_->href_.size());
  url_.query_start_ = size();
  url_.has_query_ = true;
  out().append(base_->href_, base_->query_start_, end - base_->query_start_);
}

void UrlBuilder::set_query_empty() {
  url_.query_start_ = size();
  url_.has_query_ = true;
  out() += '?';
}

// Truncates the buffer at the '?', so every caller runs it while the query is the last thing
// written, right after copy_query_from_base.
void UrlBuilder::set_query_null() {
  if (!url_.has_query_) return;
  out().resize(url_.query_start_);
  url_.has_query_ = false;
}

void UrlBuilder::set_fragment_empty() {
  url_.fragment_start_ = size();
  url_.has_fragment_ = true;
  out() += '#';
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void UrlBuilder::shorten_path() {
  // A file path that is just a normalized drive letter, "/C:", is never shortened.
  std::string_view current = current_path();
  if (is_file() && current.size() == 3 && current[0] == '/' &&
      is_normalized_windows_drive_letter(current.substr(1))) {
    return;
  }
  if (current.empty()) return;
  // Cuts back to the last '/', dropping the last segment and its slash: "/a/b" becomes "/a", "/a"
  // becomes empty.
  out().resize(url_.path_start_ + current.rfind('/'));
}

// https://url.spec.whatwg.org/#scheme-start-state and #scheme-state
UrlBuilder::State UrlBuilder::scheme_start() {
  // A scheme is an ASCII letter then letters, digits, '+', '-' or '.', ended by ':'; anything else
  // is parsed as relative from the start.
  if (!in_.empty() && is_ascii_alpha(in_[0])) {
    std::size_t i = 1;
    while (i < in_.size() && (is_ascii_alpha(in_[i]) || is_ascii_digit(in_[i]) || in_[i] == '+' ||
                              in_[i] == '-' || in_[i] == '.')) {
      ++i;
    }
    if (i < in_.size() && in_[i] == ':') {
      out().reserve(in_.size() + 16);
      set_scheme(in_.substr(0, i));
      p_ = i + 1;
      if (is_file()) return State::kFile;
      // A special scheme equal to the base's, as "http:foo" against an http base, may still be
      // relative.
      if (special() && base_ && base_->scheme() == url_.scheme()) {
        return State::kSpecialRelativeOrAuthority;
      }
      if (special()) return State::kSpecialAuthoritySlashes;
      // A non-special "x:/" may carry an authority; "x:y" gets an opaque path.
      if (c() == '/') {
        ++p_;
        return State::kPathOrAuthority;
      }
      return State::kOpaquePath;
    }
  }
  // p_ goes back to 0 so the no-scheme states reread what looked like a scheme.
  p_ = 0;
  return State::kNoScheme;
}

// https://url.spec.whatwg.org/#no-scheme-state
UrlBuilder::State UrlBuilder::no_scheme() {
  // Callers check for a missing or opaque base before entering this state.
  if (base_->opaque_path_) {
    // Fragment-only input on an opaque-path base: the base is copied up to its fragment and a new
    // empty fragment begun; ++p_ steps over the '#'.
    std::uint32_t end =
        base_->has_fragment_ ? base_->fragment_start_ : static_cast<std::uint32_t>(base_->href_.size());
    url_ = *base_;
    url_.href_.resize(end);
    url_.has_fragment_ = false;
    set_fragment_empty();
    ++p_;
    return State::kFragment;
  }
  if (base_->scheme_type_ != Url::SchemeType::kFile) return State::kRelative;
  return State::kFile;
}

// https://url.spec.whatwg.org/#relative-state
UrlBuilder::State UrlBuilder::relative() {
  copy_scheme_from_base();
  // A leading slash, or backslash for special schemes, replaces the base path.
  if (c() == '/' || (special() && c() == '\\')) {
    ++p_;
    return State::kRelativeSlash;
  }
  // Otherwise the base authority, path and query are copied, then partly taken back below.
  copy_authority_from_base();
  copy_path_from_base();
  copy_query_from_base();
  // A new query replaces the base's; a fragment alone keeps it.
  if (c() == '?') {
    set_query_null();
    set_query_empty();
    ++p_;
    return State::kQuery;
  }
  if (c() == '#') {
    set_fragment_empty();
    ++p_;
    return State::kFragment;
  }
  // Other text resolves against the base directory: with base path "/a/b" and input "c", the query
  // goes, shortening leaves "/a" and the path state appends "/c".
  if (c() != kEof) {
    set_query_null();
    shorten_path();
    return State::kPath;
  }
  // Empty input yields the base without its fragment.
  return State::kDone;
}

// https://url.spec.whatwg.org/#relative-slash-state
UrlBuilder::State UrlBuilder::relative_slash() {
  if (special() && (c() == '/' || c() == '\\')) {
    ++p_;
    return State::kSpecialAuthorityIgnoreSlashes;
  }
  if (c() == '/') {
    ++p_;
    return State::kAuthority;
  }
  // A single slash keeps the base authority and starts a new absolute path.
  copy_authority_from_base();
  return State::kPath;
}

// https://url.spec.whatwg.org/#authority-state
// The standard collects the text up to each "@"; taking everything before the last
// "@" of the authority as the userinfo, split at its first ":", gives the same
// username and password, since "@" itself is in the userinfo percent-encode set.
Result<UrlBuilder::State> UrlBuilder::authority() {
  begin_authority();
  // Finds the end of the authority and the last '@' in it; the host starts after that '@'.
  std::size_t end = p_;
  std::size_t at = std::string_view::npos;
  while (end < in_.size()) {
    char ch = in_[end];
    if (ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) break;
    if (ch == '@') at = end;
    ++end;
  }
  if (at != std::string_view::npos) {
    std::string_view userinfo = in_.substr(p_, at - p_);
    std::size_t colon = userinfo.find(':');
    percent_encode_append(out(), userinfo.substr(0, colon), kUserinfoSet);
    url_.username_end_ = size();
    // An empty password, as in "u:@h", writes no ':'.
    if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
      out() += ':';
      percent_encode_append(out(), userinfo.substr(colon + 1), kUserinfoSet);
    }
    // The '@' is written only when a username or password was: "@h" serialises as just "h".
    if (size() != url_.username_end_ || url_.username_end_ != url_.host_start_) out() += '@';
    url_.host_start_ = url_.host_end_ = url_.path_start_ = size();
    p_ = at + 1;
    // An '@' with nothing after it in the authority leaves no host.
    if (p_ == end) return Error{error::kEmptyHost};
  }
  return State::kHost;
}

// https://url.spec.whatwg.org/#host-state
Result<UrlBuilder::State> UrlBuilder::host() {
  // Colons inside brackets belong to an IPv6 address, not to a port.
  std::size_t end = p_;
  bool inside_brackets = false;
  while (end < in_.size()) {
    char ch = in_[end];
    if (ch == ':' && !inside_brackets) break;
    if (ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) break;
    if (ch == '[') inside_brackets = true;
    if (ch == ']') inside_brackets = false;
    ++end;
  }
  std::string_view buffer = in_.substr(p_, end - p_);
  bool port_follows = end < in_.size() && in_[end] == ':';
  if (buffer.empty() && (port_follows || special())) return Error{error::kEmptyHost};
  Status parsed = parse_host(buffer, !special(), out());
  if (!parsed) return parsed.take_error();
  url_.host_end_ = url_.path_start_ = size();
  p_ = port_follows ? end + 1 : end;
  return port_follows ? State::kPort : State::kPathStart;
}

// https://url.spec.whatwg.org/#port-state
Result<UrlBuilder::State> UrlBuilder::port() {
  std::size_t end = p_;
  std::uint32_t value = 0;
  while (end < in_.size() && is_ascii_digit(in_[end])) {
    value = value * 10 + static_cast<std::uint32_t>(in_[end] - '0');
    // Checked per digit, so the value cannot overflow: "65536" fails at its last digit.
    if (value > 65535) return Error{error::kInvalidPort};
    ++end;
  }
  // The port must run up to a delimiter: "8a" fails.
  if (end < in_.size()) {
    char ch = in_[end];
    if (!(ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\'))) {
      return Error{error::kInvalidPort};
    }
  }
  if (end > p_ && static_cast<int>(value) != default_port(url_.scheme())) {
    out() += ':';
    out() += std::to_string(value);
    url_.port_ = static_cast<std::uint16_t>(value);
    url_.path_start_ = size();
  }
  p_ = end;
  return State::kPathStart;
}

// https://url.spec.whatwg.org/#file-state
UrlBuilder::State UrlBuilder::file() {
  // Coming from the no-scheme state with a file base, the buffer has no scheme yet.
  if (url_.scheme_type_ != Url::SchemeType::kFile) set_scheme("file");
  // File URLs always have a host, possibly empty.
  begin_authority();
  if (c() == '/' || c() == '\\') {
    ++p_;
    return State::kFileSlash;
  }
  // Without slashes, input against a file base takes its host, path and query, then adjusts them
  // as the relative state does.
  if (base_ && base_->scheme_type_ == Url::SchemeType::kFile) {
    set_host_text(base_->hostname());
    copy_path_from_base();
    copy_query_from_base();
    if (c() == '?') {
      set_query_null();
      set_query_empty();
      ++p_;
      return State::kQuery;
    }
    if (c() == '#') {
      set_fragment_empty();
      ++p_;
      return State::kFragment;
    }
    if (c() != kEof) {
      set_query_null();
      // Input starting with a drive letter replaces the base path instead of resolving against it.
      if (!starts_with_windows_drive_letter(remaining_from_pointer())) {
        shorten_path();
      } else {
        out().resize(url_.path_start_);
      }
      return State::kPath;
    }
    return State::kDone;
  }
  // With no file base the host stays empty and the input is all path.
  return State::kPath;
}

// https://url.spec.whatwg.org/#file-slash-state
UrlBuilder::State UrlBuilder::file_slash() {
  if (c() == '/' || c() == '\\') {
    ++p_;
    return State::kFileHost;
  }
  if (base_ && base_->scheme_type_ == Url::SchemeType::kFile) {
    set_host_text(base_->hostname());
    std::string_view bpath = base_path();
    if (!starts_with_windows_drive_letter(remaining_from_pointer()) && bpath.size() >= 3 &&
        is_normalized_windows_drive_letter(bpath.substr(1, 2)) && (bpath.size() == 3 || bpath[3] == '/')) {
      out() += bpath.substr(0, 3);
    }
  }
  return State::kPath;
}

// https://url.spec.whatwg.org/#file-host-state
Result<UrlBuilder::State> UrlBuilder::file_host() {
  std::size_t end = p_;
  while (end < in_.size()) {
    char ch = in_[end];
    if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
    ++end;
  }
  std::string_view buffer = in_.substr(p_, end - p_);
  // A drive letter stays with the path: the path state reads it again.
  if (is_windows_drive_letter(buffer)) return State::kPath;
  p_ = end;
  if (buffer.empty()) return State::kPathStart;
  Status parsed = parse_host(buffer, false, out());
  if (!parsed) return parsed.take_error();
  url_.host_end_ = url_.path_start_ = size();
  if (url().hostname() == "localhost") set_host_text("");
  return State::kPathStart;
}

// https://url.spec.whatwg.org/#path-start-state
UrlBuilder::State UrlBuilder::path_start() {
  url_.path_start_ = size();
  if (special()) {
    // One leading slash of either kind is consumed; the path state writes its own '/' before each
    // segment.
    if (c() == '/' || c() == '\\') ++p_;
    return State::kPath;
  }
  // With an override, '?' and '#' are path text rather than delimiters.
  if (!state_override_ && c() == '?') {
    set_query_empty();
    ++p_;
    return State::kQuery;
  }
  if (!state_override_ && c() == '#') {
    set_fragment_empty();
    ++p_;
    return State::kFragment;
  }
  if (c() != kEof) {
    if (c() == '/') ++p_;
    return State::kPath;
  }
  // A non-special URL with nothing left has an empty path.
  return State::kDone;
}

// https://url.spec.whatwg.org/#path-state
UrlBuilder::State UrlBuilder::path() {
  const bool is_special = special();
  for (;;) {
    // Each pass writes one segment led by its '/', remembering where it began so a dot segment can
    // be removed.
    std::uint32_t segment_start = size();
    out() += '/';
    std::size_t run = p_;
    while (p_ < in_.size()) {
      unsigned char ch = static_cast<unsigned char>(in_[p_]);
      if (ch == '/' || (is_special && ch == '\\') || (!state_override_ && (ch == '?' || ch == '#'))) {
        break;
      }
      if (kPathSet[ch]) {
        out().append(in_.data() + run, p_ - run);
        percent_encode_byte(out(), ch);
        run = p_ + 1;
      }
      ++p_;
    }
    out().append(in_.data() + run, p_ - run);
    const int ch = c();
    const bool slash = ch == '/' || (is_special && ch == '\\');
    std::string_view segment = std::string_view(out()).substr(segment_start + 1);
    // Cheap filter: a dot segment is at most six bytes, the length of "%2e%2e", and starts with
    // '.' or '%'.
    const bool may_be_dot =
        !segment.empty() && segment.size() <= 6 && (segment[0] == '.' || segment[0] == '%');
    // ".." removes itself and the segment before; when last, a trailing '/' is kept, so "/a/b/.."
    // ends as "/a/".
    if (may_be_dot && is_double_dot(segment)) {
      out().resize(segment_start);
      shorten_path();
      if (!slash) out() += '/';
    } else if (may_be_dot && is_single_dot(segment)) {
      out().resize(segment_start);
      if (!slash) out() += '/';
    } else if (is_file() && segment_start == url_.path_start_ && is_windows_drive_letter(segment)) {
      out()[segment_start + 2] = ':';
    }
    if (ch == kEof) return State::kDone;
    // Steps over the delimiter that ended the segment.
    ++p_;
    if (slash) continue;
    if (ch == '?') {
      set_query_empty();
      return State::kQuery;
    }
    set_fragment_empty();
    return State::kFragment;
  }
}

// https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
UrlBuilder::State UrlBuilder::opaque_path() {
  // An opaque path is one string: no segments and no dot handling.
  url_.opaque_path_ = true;
  url_.path_start_ = size();
  std::size_t run = p_;
  while (p_ < in_.size()) {
    unsigned char ch = static_cast<unsigned char>(in_[p_]);
    if (ch == '?' || ch == '#') {
      out().append(in_.data() + run, p_ - run);
      ++p_;
      if (ch == '?') {
        set_query_empty();
        return State::kQuery;
      }
      set_fragment_empty();
      return State::kFragment;
    }
    // A blank right before the query or fragment would be lost when those go away.
    const bool blank_before_end = ch == ' ' && (peek() == '?' || peek() == '#');
    // Only C0 controls and non-ASCII bytes are encoded, plus the blank case above.
    if (kC0ControlSet[ch] || blank_before_end) {
      out().append(in_.data() + run, p_ - run);
      percent_encode_byte(out(), ch);
      run = p_ + 1;
    }
    ++p_;
  }
  out().append(in_.data() + run, p_ - run);
  return State::kDone;
}

// https://url.spec.whatwg.org/#query-state
UrlBuilder::State UrlBuilder::query() {
  // The query runs to the first '#' after it.
  std::size_t hash = in_.find('#', p_);
  std::size_t end = hash == std::string_view::npos ? in_.size() : hash;
  // Special schemes also encode the apostrophe.
  percent_encode_append(out(), in_.substr(p_, end - p_), special() ? kSpecialQuerySet : kQuerySet);
  if (hash == std::string_view::npos) return State::kDone;
  p_ = hash + 1;
  set_fragment_empty();
  return State::kFragment;
}

// https://url.spec.whatwg.org/#fragment-state
UrlBuilder::State UrlBuilder::fragment() {
  // Everything left is fragment; a further '#' is kept as is.
  percent_encode_append(out(), remaining_from_pointer(), kFragmentSet);
  p_ = in_.size();
  return State::kDone;
}

// https://url.spec.whatwg.org/#url-serializing: a null host with a path that starts
// with an empty segment gets "/." so the path cannot read as an authority.
void UrlBuilder::finish() {
  if (!url_.has_host_ && !url_.opaque_path_ && current_path().size() >= 2 && current_path()[0] == '/' &&
      current_path()[1] == '/') {
    // Inserting shifts every later offset by two, so the query and fragment starts move too.
    out().insert(url_.path_start_, "/.");
    url_.path_start_ += 2;
    if (url_.has_query_) url_.query_start_ += 2;
    if (url_.has_fragment_) url_.fragment_start_ += 2;
  }
}

// Fallible states return a Result whose error ends the parse; the rest return their next state
// directly.
Result<Url> UrlBuilder::run() {
  State state = State::kSchemeStart;
  for (;;) {
    switch (state) {
      case State::kSchemeStart: state = scheme_start(); break;
      case State::kNoScheme:
        if (!base_) return Error{error::kRelativeUrlWithoutBase};
        // An opaque-path base can only be combined with fragment-only input.
        if (base_->opaque_path_ && c() != '#') {
          return Error{error::kRelativeUrlWithCannotBeABaseBase};
        }
        state = no_scheme();
        break;
      case State::kSpecialRelativeOrAuthority:
        // "//" after a matching special scheme starts an authority; anything else is relative to
        // the base.
        if (c() == '/' && peek() == '/') {
          p_ += 2;
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else {
          state = State::kRelative;
        }
        break;
      case State::kPathOrAuthority:
        if (c() == '/') {
          ++p_;
          state = State::kAuthority;
        } else {
          state = State::kPath;
        }
        break;
      case State::kRelative: state = relative(); break;
      case State::kRelativeSlash: state = relative_slash(); break;
      case State::kSpecialAuthoritySlashes:
        // Special schemes need no slashes: "http:h" still parses h as the host.
        if (c() == '/' && peek() == '/') p_ += 2;
        state = State::kSpecialAuthorityIgnoreSlashes;
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        while (c() == '/' || c() == '\\') ++p_;
        state = State::kAuthority;
        break;
      case State::kAuthority: {
        auto next = authority();
        if (!next) return next.take_error();
        state = *next;
        break;
      }
      case State::kHost: {
        auto next = host();
        if (!next) return next.take_error();
        state = *next;
        break;
      }
      case State::kPort: {
        auto next = port();
        if (!next) return next.take_error();
        state = *next;
        break;
      }
      case State::kFile: state = file(); break;
      case State::kFileSlash: state = file_slash(); break;
      case State::kFileHost: {
        auto next = file_host();
        if (!next) return next.take_error();
        state = *next;
        break;
      }
      case State::kPathStart: state = path_start(); break;
      case State::kPath: state = path(); break;
      case State::kOpaquePath: state = opaque_path(); break;
      case State::kQuery: state = query(); break;
      case State::kFragment: state = fragment(); break;
      case State::kDone:
        finish();
        if (url_.href_.size() > std::numeric_limits<std::uint32_t>::max()) {
          return Error{error::kOverflow};
        }
        return std::move(url_);
    }
  }
}

// Parses input as a bare path: the buffer starts empty, path_start_ is 0, and the override keeps
// '?' and '#' in the path. Any scheme type but kOther selects the special rules.
void UrlBuilder::run_path_override(bool special) {
  state_override_ = true;
  url_.scheme_type_ = special ? Url::SchemeType::kHttp : Url::SchemeType::kOther;
  url_.path_start_ = 0;
  State state = path_start();
  if (state == State::kPath) {
    path();
  } else if (!special && url_.href_.empty()) {
    // With an override, an empty input still makes the path [""] when the host is null.
    url_.href_ = "/";
  }
}

// Appends only the path text built by the override parse.
void parse_path_with_override(std::string_view input, bool special, std::string& out) {
  UrlBuilder builder(input, nullptr);
  builder.run_path_override(special);
  out += builder.url().href();
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  // Inputs longer than 32-bit offsets can address are refused before any work.
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return Error{error::kOverflow};
  // Leading and trailing C0 controls and spaces go, and so do all tabs and newlines.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string_view trimmed = input.substr(begin, end - begin);
  // Checked first so input without them is not copied.
  const bool has_tab_or_newline = !trimmed.empty() && (std::memchr(trimmed.data(), '\t', trimmed.size()) ||
                                                       std::memchr(trimmed.data(), '\n', trimmed.size()) ||
                                                       std::memchr(trimmed.data(), '\r', trimmed.size()));
  bool has_non_ascii = false;
  {
    // ORs the input eight bytes at a time; any set high bit means a non-ASCII byte, the only case
    // that needs UTF-8 validation.
    std::uint64_t high_bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= trimmed.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, trimmed.data() + i, 8);
      high_bits |= word;
    }
    for (; i < trimmed.size(); ++i) high_bits |= static_cast<unsigned char>(trimmed[i]);
    has_non_ascii = (high_bits & 0x8080808080808080ull) != 0;
  }
  std::string owned;
  // Tabs and newlines are removed wherever they occur, so "ht\ttp:" reads as "http:".
  if (has_tab_or_newline) {
    owned.reserve(trimmed.size());
    for (char ch : trimmed) {
      if (ch != '\t' && ch != '\n' && ch != '\r') owned += ch;
    }
    trimmed = owned;
  }
  // Invalid UTF-8 is replaced lossily before parsing.
  if (has_non_ascii && !is_valid_utf8(trimmed)) {
    owned = to_utf8_lossy(trimmed);
    trimmed = owned;
  }
  return UrlBuilder(trimmed, base).run();
}

}  // namespace norvale::url
