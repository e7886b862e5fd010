// A page message that arrives in parts ("#part" messages), through the
// framework headless: each part is answered once it has been read, the last
// with the command's answer, and a part that does not fit the message it
// claims to continue ends that message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "headless_app.h"
#include "test_context.h"

namespace norvale::webview::testing {
namespace {

// "#part <token> <index> <count> <segment> <lengths>\n<text>"
std::string part(int token, int index, int count, int segment, const std::string& lengths,
                 const std::string& text) {
  // Joins the header fields with single spaces and puts the text after a newline; `lengths` stays
  // text so cases can give several comma-separated values or a broken list, e.g. part(1, 0, 3, 0,
  // "9", "x") gives "#part 1 0 3 0 9\nx".
  return "#part " + std::to_string(token) + " " + std::to_string(index) + " " + std::to_string(count) + " " +
         std::to_string(segment) + " " + lengths + "\n" + text;
}

// Exact answer texts the cases compare against: a part that fits no message gets kMalformed,
// arguments that are no JSON value get kInvalid.
constexpr const char* kMalformed = "malformed page message";
constexpr const char* kInvalid = "invalid arguments of command echo";
constexpr const char* kRead = "0";  // a part before the last, read

// One message posted to window "main" and what its answer must be; `ok` is checked only when an
// answer is expected.
struct Step {
  std::string message;
  bool ok;
  std::string answer;             // the text, or "" for a call left unanswered
  bool reset_before = false;      // the page begins a new document first
  bool reset_while_read = false;  // ... while this part is read
};

// Steps run in order against one fresh app, so what a case leaves behind never reaches the next.
struct Case {
  const char* name;
  std::vector<Step> steps;
};

// "echo" answers its arguments as it received them.
bool echo(CommandRequest& request) {
  // Any other command is left unhandled; the context admits only "echo" anyway.
  if (request.command() != "echo") return false;
  // Answering the arguments unchanged shows how the parts were joined, e.g. "[\"ab" + "cd\"," +
  // "1]" gives ["abcd",1].
  request.resolve(request.args());
  return true;
}

TEST(MessageInParts, EachPartIsAnsweredAndAPartThatDoesNotFitEndsItsMessage) {
  const std::string echo_head = "\"echo\"\n";
  const Case cases[] = {
      {"three parts of one segment",
       {{part(1, 0, 3, 0, "9", echo_head + "[\"ab"), true, kRead},
        {part(1, 1, 3, 0, "9", "cd\","), true, kRead},
        {part(1, 2, 3, 0, "9", "1]"), true, R"(["abcd",1])"}}},
      {"a long text in a segment of its own takes the place its marker holds",
       {{part(2, 0, 3, 0, "30,5", echo_head + "[{\"\\u0000trellis:text\":0},2]"), true, kRead},
        {part(2, 1, 3, 1, "30,5", "hel"), true, kRead},
        {part(2, 2, 3, 1, "30,5", "lo"), true, R"(["hello",2])"}}},
      {"a part out of order ends the message",
       {{part(3, 0, 3, 0, "9", echo_head + "["), true, kRead},
        {part(3, 2, 3, 0, "9", "]"), false, kMalformed},
        {part(3, 1, 3, 0, "9", "1"), false, kMalformed}}},
      {"a count that changed",
       {{part(4, 0, 3, 0, "9", echo_head + "["), true, kRead},
        {part(4, 1, 4, 0, "9", "1"), false, kMalformed},
        {part(4, 2, 3, 0, "9", "]"), false, kMalformed}}},
      {"lengths that changed",
       {{part(5, 0, 3, 0, "9", echo_head + "["), true, kRead},
        {part(5, 1, 3, 0, "10", "1"), false, kMalformed}}},
      {"a segment that went back",
       {{part(6, 0, 4, 0, "20,5", echo_head + "[{\"\\u0000trellis:text\":0}"), true, kRead},
        {part(6, 1, 4, 1, "20,5", "x"), true, kRead},
        {part(6, 2, 4, 0, "20,5", "]"), false, kMalformed}}},
      {"parts after a failed read are refused, then forgotten",
       {{part(7, 0, 3, 0, "9", echo_head + "[x"), false, kInvalid},
        {part(7, 1, 3, 0, "9", "1"), false, kInvalid},
        {part(7, 2, 3, 0, "9", "]"), false, kMalformed}}},
      {"arguments that are no JSON value when the last part is read",
       {{part(8, 0, 2, 0, "9", echo_head + "[1"), true, kRead},
        {part(8, 1, 2, 0, "9", ",]"), false, kInvalid}}},
      {"a page that changed document forgets its messages in parts",
       {{part(9, 0, 3, 0, "9", echo_head + "["), true, kRead},
        {part(9, 1, 3, 0, "9", "1"), false, kMalformed, true}}},
      {"a page that changed document while the last part was read gets no answer",
       {{part(10, 0, 2, 0, "9", echo_head + "["), true, kRead},
        {part(10, 1, 2, 0, "9", "1]"), false, "", false, true}}},
      {"a first part that is also the last",
       {{part(11, 0, 1, 0, "9", echo_head + "[1]"), false, kMalformed}}},
      {"a first part outside the message's own segment",
       {{part(12, 0, 2, 1, "9,2", echo_head + "["), false, kMalformed}}},
      {"a first part again while the message arrives is refused and the message goes on",
       {{part(13, 0, 2, 0, "9", echo_head + "["), true, kRead},
        {part(13, 0, 2, 0, "9", echo_head + "["), false, kMalformed},
        {part(13, 1, 2, 0, "9", "7]"), true, "[7]"}}},
      {"a command the page may not call is refused with its first part",
       {{part(14, 0, 2, 0, "9", "\"nope\"\n["), false, "Command nope not allowed by ACL"},
        {part(14, 1, 2, 0, "9", "]"), false, kMalformed}}},
      {"a part of no message", {{part(15, 1, 2, 0, "9", "]"), false, kMalformed}}},
      {"a header whose numbers do not fit together",
       {{part(16, 2, 2, 0, "9", echo_head + "["), false, kMalformed},
        {"#part 17 0 2 0\n" + echo_head + "[", false, kMalformed},
        {"#part 18 0 2 0 9,\n" + echo_head + "[", false, kMalformed}}},
  };
  for (const auto& c : cases) {
    HeadlessApp app(std::make_shared<TestContext>(std::set<std::string, std::less<>>{"echo"}), {}, echo);
    ASSERT_TRUE(app.open_window("main", "http://127.0.0.1:9374/"));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // Resetting before the post makes the page forget its earlier parts, so the part that
      // follows continues no message and is malformed.
      if (step.reset_before) app.reset_page("main");
      auto pending = app.post("main", step.message);
      // Resetting after the post but before the wait lands while the part is read; that call then
      // gets no answer at all.
      if (step.reset_while_read) app.reset_page("main");
      const auto answer = app.wait(pending);
      // An empty expected answer means the call must stay unanswered, so only `given` is checked
      // and the text comparison is skipped.
      const bool given = !step.answer.empty();
      EXPECT_EQ(answer.given, given) << c.name << ", part " << i;
      if (!given) continue;
      EXPECT_EQ(answer.ok, step.ok) << c.name << ", part " << i << ": " << answer.text;
      // Each failure names the case and the step index so a broken step is easy to find.
      EXPECT_EQ(answer.text, step.answer) << c.name << ", part " << i;
    }
  }
}

}  // namespace
}  // namespace norvale::webview::testing
