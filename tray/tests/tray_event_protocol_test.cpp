/*
 * Checks the tray's output protocol end to end. serialize_event must give compact JSON with
 * "event" first and fixed field order, short escapes for common controls, lower-case hex for other
 * controls below 0x20, and U+FFFD for bytes that are not UTF-8. write_event_line is driven through
 * real pipes to show each event becomes exactly one line, that invalid text still gets written,
 * and that two threads writing lines longer than PIPE_BUF never interleave. A death test shows
 * emit ending the process with status 101 when standard output's reader is gone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

#include "tray_event.h"

namespace norvale::tray {
namespace {

// `line` is the expected text without the line feed; `name` doubles as the test name through the
// generator below, so it must be a unique identifier.
struct SerializeCase {
  const char* name;
  TrayEvent event;
  std::string line;
};
// Test names carry the case; keep gtest from dumping the bytes of a case.
void PrintTo(const SerializeCase& c, std::ostream* os) { *os << c.name; }

class TrayEventSerialization : public testing::TestWithParam<SerializeCase> {};

TEST_P(TrayEventSerialization, WritesCompactLineWithEventFirst) {
  const SerializeCase& c = GetParam();
  EXPECT_EQ(serialize_event(c.event), c.line);
}

// An absent cmd_id drops the member, while an empty one is still written as "". In the last case,
// "\xff\xfe" gives two replacement characters, and the truncated sequence "\xe2\x80" gives one.
INSTANTIATE_TEST_SUITE_P(
    Variants, TrayEventSerialization,
    testing::Values(
        SerializeCase{"ReadyIsTheBareEvent", {TrayEvent::Ready{}}, R"({"event":"ready"})"},
        SerializeCase{"ClickCarriesId", {TrayEvent::Click{"nv:1"}}, R"({"event":"click","id":"nv:1"})"},
        SerializeCase{"CheckWritesIdBeforeChecked",
                      {TrayEvent::Check{"dark", true}},
                      R"({"event":"check","id":"dark","checked":true})"},
        SerializeCase{"CheckFalse",
                      {TrayEvent::Check{"dark", false}},
                      R"({"event":"check","id":"dark","checked":false})"},
        SerializeCase{"TrayClickButton",
                      {TrayEvent::TrayClick{"double"}},
                      R"({"event":"tray_click","button":"double"})"},
        SerializeCase{"AckWithoutCmdIdHasOnlyEvent", {TrayEvent::Ack{}}, R"({"event":"ack"})"},
        SerializeCase{"AckEchoesCmdId", {TrayEvent::Ack{"c1"}}, R"({"event":"ack","cmd_id":"c1"})"},
        SerializeCase{"AckEchoesEmptyCmdId", {TrayEvent::Ack{""}}, R"({"event":"ack","cmd_id":""})"},
        SerializeCase{"ErrorWritesCmdIdBeforeMessage",
                      {TrayEvent::Error{"7", "missing 'id'"}},
                      R"({"event":"error","cmd_id":"7","message":"missing 'id'"})"},
        SerializeCase{"ErrorWithoutCmdId",
                      {TrayEvent::Error{std::nullopt, "JSON parse error: x"}},
                      R"({"event":"error","message":"JSON parse error: x"})"},
        SerializeCase{"AutostartForm",
                      {TrayEvent::Autostart{"a", true}},
                      R"({"event":"autostart","cmd_id":"a","enabled":true})"},
        SerializeCase{"QuoteAndLineFeedEscapedNonAsciiRaw",
                      {TrayEvent::Click{"say \"hi\"\n\u00e9\u4e2d"}},
                      "{\"event\":\"click\",\"id\":\"say \\\"hi\\\"\\n\u00e9\u4e2d\"}"},
        SerializeCase{"ShortEscapesForBackspaceTabFormFeedReturn",
                      {TrayEvent::Click{"\b\t\f\r\\"}},
                      R"({"event":"click","id":"\b\t\f\r\\"})"},
        SerializeCase{"OtherControlsAsLowerCaseHex",
                      {TrayEvent::Click{std::string("\x00\x01\x1b\x1f", 4)}},
                      R"({"event":"click","id":"\u0000\u0001\u001b\u001f"})"},
        SerializeCase{"SolidusAndDeleteAreNotEscaped",
                      {TrayEvent::Click{"a/b\x7f\u2028"}},
                      "{\"event\":\"click\",\"id\":\"a/b\x7f\u2028\"}"},
        SerializeCase{
            "BytesThatAreNotUtf8BecomeReplacementCharacters",
            {TrayEvent::Error{"c\xff", "PNM: \xff\xfe \xe2\x80 line"}},
            "{\"event\":\"error\",\"cmd_id\":\"c\uFFFD\",\"message\":\"PNM: \uFFFD\uFFFD \uFFFD line\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The core waits for the reply to every command; a text that is not UTF-8
// must not cost the reply.
TEST(TrayEvents, AnEventWhoseTextIsNotUtf8IsStillWritten) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The lone lead byte "\xc3" becomes one U+FFFD; the write still succeeds and the next line
  // follows it intact.
  EXPECT_TRUE(write_event_line(fds[1], {TrayEvent::Click{"\xc3"}}).ok());
  EXPECT_TRUE(write_event_line(fds[1], {TrayEvent::Ready{}}).ok());
  close(fds[1]);
  char buffer[64];
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
            "{\"event\":\"click\",\"id\":\"\uFFFD\"}\n{\"event\":\"ready\"}\n");
}

// {"event":"ready"} is 1 + 7 + 1 + 7 + 1 = 17 bytes, so the line feed is byte 17 of 18.
TEST(TrayEvents, ReadyLineIsSeventeenBytesAndOneLineFeed) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(write_event_line(fds[1], {TrayEvent::Ready{}}).ok());
  close(fds[1]);
  char buffer[64];
  const ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  ASSERT_EQ(n, 18);
  EXPECT_EQ(buffer[17], '\n');
}

TEST(TrayEvents, ConcurrentWritersProduceWholeLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  constexpr int kLines = 2000;
  const std::string long_message(3000, 'x');  // above PIPE_BUF, so the lock matters
  std::string received;
  // The reader runs alongside the writers; without it the pipe would fill and both writers would
  // block forever. It stops when read returns 0 after the write end is closed.
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  auto writer = [&](const char* id) {
    for (int i = 0; i < kLines; ++i)
      ASSERT_TRUE(write_event_line(fds[1], {TrayEvent::Error{id, long_message}}).ok());
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  // Closing only after both joins gives the reader its end of file once every line is in the pipe.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  const std::string line_a = serialize_event({TrayEvent::Error{"a", long_message}});
  const std::string line_b = serialize_event({TrayEvent::Error{"b", long_message}});
  std::size_t start = 0;
  int count = 0;
  // Every line must end in a line feed and match one writer's whole serialized line; a torn or
  // mixed write fails here, and the count catches any lost lines.
  while (start < received.size()) {
    const std::size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = received.substr(start, end - start);
    ASSERT_TRUE(line == line_a || line == line_b) << "mixed line at " << start;
    ++count;
    start = end + 1;
  }
  EXPECT_EQ(count, 2 * kLines);
}

TEST(TrayEventsDeathTest, FailedWriteEndsProcessWithStatus101) {
  // The child gets a standard output whose reader is closed. SIGPIPE is ignored so the write fails
  // with EPIPE instead of a signal killing the child. _exit(3) and _exit(0) give other statuses if
  // the pipe cannot be made or emit returns.
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) _exit(3);
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        signal(SIGPIPE, SIG_IGN);
        emit({TrayEvent::Ready{}});
        _exit(0);
      },
      testing::ExitedWithCode(101), "failed printing to stdout: Broken pipe");
}

}  // namespace
}  // namespace norvale::tray
