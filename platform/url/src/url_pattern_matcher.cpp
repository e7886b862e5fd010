// https://urlpattern.spec.whatwg.org/#compile-a-component and
// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
#include "url_pattern_matcher.h"

#include <array>
#include <cstring>

namespace norvale::url {
namespace {

using Op = MatchNode::Op;
using Shape = Component::Shape;

// next, alt and loop stay -1 here; ProgramBuilder sets next, and optional and star patch alt and
// loop.
MatchNode node(Op op, std::string text = "", int slot = -1) {
  MatchNode n;
  n.op = op;
  n.text = std::move(text);
  n.slot = slot;
  return n;
}

// Emits nodes that fall through to whatever is emitted next.
class ProgramBuilder {
 public:
  // Appends to the component's program in place, so every fragment built from one compile lands in
  // a single flat vector.
  explicit ProgramBuilder(Component& component) : c_(component) {}

  int here() const { return static_cast<int>(c_.program.size()); }
  void emit(MatchNode node) {
    // Each node points at the index right after it, so consecutive emits run in order without any
    // explicit linking.
    node.next = here() + 1;
    c_.program.push_back(std::move(node));
  }
  void literal(const std::string& text) {
    // An empty literal emits nothing, so empty prefixes and suffixes cost no node.
    if (!text.empty()) emit(node(Op::kLiteral, text));
  }
  void wildcard(Part::Type type) {
    emit(node(type == Part::Type::kSegmentWildcard ? Op::kSegment : Op::kWildcard));
  }
  template <typename Body>
  void group(int slot, Body body) {
    emit(node(Op::kGroupStart, "", slot));
    body();
    emit(node(Op::kGroupEnd, "", slot));
  }
  // (?:body)? greedy; as in JavaScript, a body that matches nothing counts as absent.
  template <typename Body>
  void optional(Body body) {
    // Each optional or star takes its own loop slot. At run time that slot records where the body
    // started, so the end node can reject an iteration that consumed nothing.
    int slot = c_.loop_count++;
    int start = here();
    emit(node(Op::kLoopStart, "", slot));
    body();
    emit(node(Op::kOptionalEnd, "", slot));
    // alt is patched to the index just past the end node. That is the exit taken when the body is
    // skipped or fails.
    c_.program[start].alt = here();
  }
  // (?:body)* greedy; an iteration that matches nothing ends the loop.
  template <typename Body>
  void star(Body body) {
    int slot = c_.loop_count++;
    int start = here();
    emit(node(Op::kLoopStart, "", slot));
    body();
    MatchNode end = node(Op::kLoopEnd, "", slot);
    // LoopEnd jumps back to its LoopStart, which again tries another iteration before the exit.
    end.loop = start;
    emit(std::move(end));
    c_.program[start].alt = here();
  }
  template <typename Body>
  void repeat(Part::Modifier modifier, Body body) {
    switch (modifier) {
      case Part::Modifier::kNone: body(); break;
      case Part::Modifier::kOptional: optional(body); break;
      case Part::Modifier::kZeroOrMore: star(body); break;
      // "+" becomes the body followed by the body under "*". The lambda runs twice and emits its
      // nodes twice, so "a+" becomes literal "a" followed by a star over literal "a".
      case Part::Modifier::kOneOrMore:
        body();
        star(body);
        break;
    }
  }
  // kMatch is the last node and keeps next at -1; step never follows it.
  void finish() { c_.program.push_back(node(Op::kMatch)); }

 private:
  Component& c_;
};

struct Capture {
  // npos in either field means the group took no part in the match.
  std::size_t start = std::string_view::npos, end = std::string_view::npos;
};

class Matcher {
 public:
  // captures and loop_starts are caller-owned arrays with at least one entry per group and per
  // loop slot. matches passes null for both when it only calls wildcard_only.
  Matcher(const Component& component, std::string_view input, Capture* captures, std::size_t* loop_starts)
      : c_(component), in_(input), caps_(captures), loops_(loop_starts) {}

  // Backtracking is exponential on some patterns ("*+" against a long text
  // that does not match) and recurses once per repetition. A match that needs
  // more work or depth than the budgets allow gives up as no match.
  bool run(int pc, std::size_t pos) {
    // Once either budget is exceeded, exhausted_ stays set. Every pending branch then fails
    // immediately instead of trying its alternatives.
    if (exhausted_ || depth_ >= kMaxMatchDepth) {
      exhausted_ = true;
      return false;
    }
    ++depth_;
    const bool matched = step(pc, pos);
    --depth_;
    return matched;
  }
  // The whole input against ".*".
  bool wildcard_only() const {
    // Succeeds unless some byte position starts a line terminator (\n, \r, U+2028 or U+2029).
    for (std::size_t pos = 0; pos < in_.size(); ++pos) {
      if (is_line_terminator_at(pos)) return false;
    }
    return true;
  }

 private:
  std::size_t advance(std::size_t pos) const {
    // Skips UTF-8 continuation bytes (10xxxxxx), so a wildcard never ends in the middle of a
    // multibyte character.
    ++pos;
    while (pos < in_.size() && (static_cast<unsigned char>(in_[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
  }
  std::size_t retreat(std::size_t pos) const {
    // Mirror of advance. The caller must make sure pos is greater than 0.
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(in_[pos]) & 0xC0) == 0x80) --pos;
    return pos;
  }
  // "." without the s flag stops at line terminators.
  bool is_line_terminator_at(std::size_t pos) const {
    char ch = in_[pos];
    if (ch == '\n' || ch == '\r') return true;
    // U+2028 and U+2029 are encoded in UTF-8 as E2 80 A8 and E2 80 A9; all three bytes must be
    // present.
    return static_cast<unsigned char>(ch) == 0xE2 && pos + 2 < in_.size() &&
           static_cast<unsigned char>(in_[pos + 1]) == 0x80 &&
           (static_cast<unsigned char>(in_[pos + 2]) == 0xA8 ||
            static_cast<unsigned char>(in_[pos + 2]) == 0xA9);
  }
  bool literal_at(std::size_t pos, std::string_view text) const {
    // pos never exceeds the input size, so the subtraction gives the bytes remaining.
    if (in_.size() - pos < text.size()) return false;
    // Case folding covers only ASCII letters, so "ABC" matches "abc" but non-ASCII letters must
    // match byte for byte.
    if (!c_.ignore_case) return in_.compare(pos, text.size(), text) == 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char a = in_[pos + i], b = text[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
      if (a != b) return false;
    }
    return true;
  }

  bool step(int pc, std::size_t pos);

  // Depth bounds recursion, since every group, loop entry and wildcard candidate recurses once.
  // Steps bound total work at about four million node visits.
  static constexpr int kMaxMatchDepth = 10000;
  static constexpr std::size_t kMaxMatchSteps = std::size_t{1} << 22;

  const Component& c_;
  std::string_view in_;
  Capture* caps_;
  std::size_t* loops_;
  int depth_ = 0;
  std::size_t steps_ = 0;
  bool exhausted_ = false;
};

bool Matcher::step(int pc, std::size_t pos) {
  for (;;) {
    // Every pass through this loop counts, including the straight-line literal and jump nodes that
    // do not recurse.
    if (++steps_ > kMaxMatchSteps) {
      exhausted_ = true;
      return false;
    }
    const MatchNode& n = c_.program[static_cast<std::size_t>(pc)];
    switch (n.op) {
      // Succeeds only at the end of input, so a component matches its whole input, never a prefix
      // of it.
      case Op::kMatch: return pos == in_.size();
      case Op::kLiteral:
        if (!literal_at(pos, n.text)) return false;
        pos += n.text.size();
        pc = n.next;
        continue;
      case Op::kSegment: {
        // [^delimiter]+? : shortest first.
        std::size_t p = pos;
        // Tries ends from one code point upward and stops before the delimiter. With delimiter '/'
        // and input "ab/c", the candidates end after "a" and then after "ab". A '\0' delimiter
        // never stops the scan.
        while (p < in_.size() && (c_.delimiter == '\0' || in_[p] != c_.delimiter)) {
          p = advance(p);
          if (run(n.next, p)) return true;
          if (exhausted_) return false;
        }
        return false;
      }
      case Op::kWildcard: {
        // .* : longest first.
        std::size_t end = pos;
        while (end < in_.size() && !is_line_terminator_at(end)) end = advance(end);
        // The forward scan counts toward the step budget, so long inputs use up work even before
        // backtracking.
        steps_ += end - pos;
        // Tries the longest run first, then shorter ones down to the empty match at pos.
        for (std::size_t p = end;; p = retreat(p)) {
          if (run(n.next, p)) return true;
          if (p == pos || exhausted_) return false;
        }
      }
      case Op::kGroupStart: {
        // The previous capture is restored on failure, so a branch that backtracks leaves the
        // captures as it found them. This matters when a group is re-entered inside a loop.
        Capture saved = caps_[n.slot];
        caps_[n.slot].start = pos;
        if (run(n.next, pos)) return true;
        caps_[n.slot] = saved;
        return false;
      }
      case Op::kGroupEnd: {
        std::size_t saved = caps_[n.slot].end;
        caps_[n.slot].end = pos;
        if (run(n.next, pos)) return true;
        caps_[n.slot].end = saved;
        return false;
      }
      case Op::kLoopStart: {
        // The body is tried first (greedy). On failure the recorded start is restored and control
        // jumps to alt, which skips the body.
        std::size_t saved = loops_[n.slot];
        loops_[n.slot] = pos;
        if (run(n.next, pos)) return true;
        loops_[n.slot] = saved;
        pc = n.alt;
        continue;
      }
      case Op::kLoopEnd:
        // An iteration that consumed nothing fails, which forces the LoopStart exit and keeps
        // empty-matching bodies from looping forever.
        if (loops_[n.slot] == pos) return false;
        pc = n.loop;
        continue;
      case Op::kOptionalEnd:
        // An optional body that matched nothing fails, so the skip path is taken and a group
        // inside it stays unset.
        if (loops_[n.slot] == pos) return false;
        pc = n.next;
        continue;
    }
  }
}

// Components with at most this many groups and loop slots match using stack arrays instead of
// vectors.
constexpr std::size_t kInlineSlots = 16;

}  // namespace

// Parses the pattern into parts and emits one program fragment per part, rejecting custom regexp
// groups. It then classifies the program's shape for the fast paths and records the normalized
// pattern string.
Result<Component> Component::compile(std::string_view input, EncodingCallback encoding_callback,
                                     const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encoding_callback);
  if (!parts) return parts.take_error();
  Component component;
  component.ignore_case = options.ignore_case;
  // Only the first byte of the delimiter is used.
  component.delimiter = options.delimiter_code_point.empty() ? '\0' : options.delimiter_code_point[0];
  ProgramBuilder b(component);
  for (const Part& part : *parts) {
    if (part.type == Part::Type::kRegexp) {
      return Error{"URL pattern regular expression groups are not supported: (" + part.value + ")"};
    }
    if (part.type == Part::Type::kFixedText) {
      b.repeat(part.modifier, [&] { b.literal(part.value); });
      continue;
    }
    // Groups get slots in order of appearance, so slot i lines up with group_name_list[i] and with
    // exec's result.
    const int slot = static_cast<int>(component.group_name_list.size());
    component.group_name_list.push_back(part.name);
    const bool repeated =
        part.modifier == Part::Modifier::kZeroOrMore || part.modifier == Part::Modifier::kOneOrMore;
    if (part.prefix.empty() && part.suffix.empty()) {
      // For "?" the whole group is optional and stays unset when absent. For "*" and "+" the group
      // wraps the repetition, so it captures all text the repeats consumed.
      if (!repeated) {
        b.repeat(part.modifier, [&] { b.group(slot, [&] { b.wildcard(part.type); }); });
      } else {
        b.group(slot, [&] { b.repeat(part.modifier, [&] { b.wildcard(part.type); }); });
      }
      continue;
    }
    if (!repeated) {
      b.repeat(part.modifier, [&] {
        b.literal(part.prefix);
        b.group(slot, [&] { b.wildcard(part.type); });
        b.literal(part.suffix);
      });
      continue;
    }
    // (?:prefix((?:R)(?:suffix prefix(?:R))*)suffix), optional for "*".
    auto body = [&] {
      b.literal(part.prefix);
      b.group(slot, [&] {
        b.wildcard(part.type);
        b.star([&] {
          b.literal(part.suffix);
          b.literal(part.prefix);
          b.wildcard(part.type);
        });
      });
      b.literal(part.suffix);
    };
    if (part.modifier == Part::Modifier::kZeroOrMore) {
      b.optional(body);
    } else {
      body();
    }
  }
  b.finish();
  const auto& program = component.program;
  // The exact sequence GroupStart, full Wildcard, GroupEnd, Match is a lone "*" or an unprefixed
  // full wildcard, which matches any text without line terminators.
  if (program.size() == 4 && program[0].op == Op::kGroupStart && program[1].op == Op::kWildcard &&
      program[2].op == Op::kGroupEnd) {
    component.shape = Shape::kAnything;
  } else if (program.size() == 1 ||
             (program.size() == 2 && program[0].op == Op::kLiteral && !component.ignore_case)) {
    // Either just kMatch (an empty pattern) or one case-sensitive literal; both are compared
    // directly in matches.
    component.shape = Shape::kLiteral;
  }
  component.pattern_string = generate_pattern_string(*parts, options);
  return component;
}

bool Component::matches(std::string_view input) const {
  if (shape == Shape::kAnything) {
    // Only inputs containing '\n', '\r' or the byte 0xE2 can hold a line terminator. Other inputs
    // match without a scan, and 0xE2 inputs get the exact check.
    if (input.empty()) return true;
    const void* data = input.data();
    if (std::memchr(data, '\n', input.size()) || std::memchr(data, '\r', input.size()) ||
        std::memchr(data, 0xE2, input.size())) {
      return Matcher(*this, input, nullptr, nullptr).wildcard_only();
    }
    return true;
  }
  if (shape == Shape::kLiteral) {
    // With no literal node, only empty input matches; otherwise the input must equal the literal
    // byte for byte.
    return program.size() == 1 ? input.empty() : input == program[0].text;
  }
  const std::size_t groups = group_name_list.size(), loops = static_cast<std::size_t>(loop_count);
  // Stack arrays avoid allocating for common patterns. Capture's member defaults make every unused
  // entry npos.
  if (groups <= kInlineSlots && loops <= kInlineSlots) {
    std::array<Capture, kInlineSlots> captures;
    std::array<std::size_t, kInlineSlots> loop_starts;
    return Matcher(*this, input, captures.data(), loop_starts.data()).run(0, 0);
  }
  std::vector<Capture> captures(groups);
  std::vector<std::size_t> loop_starts(loops);
  return Matcher(*this, input, captures.data(), loop_starts.data()).run(0, 0);
}

// Always runs the full program, even for the kAnything and kLiteral shapes, so that captures get
// filled.
std::optional<std::vector<std::optional<std::string>>> Component::exec(std::string_view input) const {
  std::vector<Capture> captures(group_name_list.size());
  std::vector<std::size_t> loop_starts(static_cast<std::size_t>(loop_count));
  if (!Matcher(*this, input, captures.data(), loop_starts.data()).run(0, 0)) return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  for (const Capture& capture : captures) {
    // A group that never closed or took no part in the match, such as an absent optional group,
    // yields nullopt.
    if (capture.start == std::string_view::npos || capture.end == std::string_view::npos) {
      groups.emplace_back();
    } else {
      groups.emplace_back(std::string(input.substr(capture.start, capture.end - capture.start)));
    }
  }
  return groups;
}

}  // namespace norvale::url
