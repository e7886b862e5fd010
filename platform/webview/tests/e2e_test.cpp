// End to end: the test application under a private X display and session bus,
// with pages from a loopback server that run their checks and post results.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>

#include "app_under_test.h"
#include "loopback_server.h"
#include "norvale/test_support/files.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/wait.h"

namespace norvale::webview::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kPageTimeout = 60s;

std::string page(const std::string& name) {
  return norvale::test::read_file(std::string(NORVALE_SOURCE_DIR) + "/platform/webview/tests/pages/" + name);
}

// Serves the test pages on 127.0.0.1 (index 0, admitted) and 127.0.0.2
// (index 1, refused), each knowing the other's origin.
void serve_pages(LoopbackServer& server) {
  std::map<std::string, std::string> values{{"ORIGIN_A", server.origin(0)}, {"ORIGIN_B", server.origin(1)}};
  for (const char* name : {"main.html", "replay.html", "stranger.html", "refused.html", "frame.html",
                           "ops.html", "plain.html", "answers.html", "arguments.html", "late.html"}) {
    server.add_page(std::string("/") + name, fill_placeholders(page(name), values));
  }
  server.add_page("/checks.js", page("checks.js"), "text/javascript");
}

json result(LoopbackServer& server, const std::string& name) {
  auto text = server.wait_result(name, kPageTimeout);
  if (!text) {
    std::string seen;
    for (const auto& [key, value] : server.results()) seen += " " + key;
    ADD_FAILURE() << "no result " << name << "; results:" << seen;
    return json();
  }
  return json::parse(*text, nullptr, false);
}

json rejected(const std::string& text) { return json{{"ok", false}, {"error", text}, {"type", "string"}}; }
json resolved(const json& value) { return json{{"ok", true}, {"value", value}}; }

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  return norvale::test::wait_until(condition, timeout, 50ms);
}

TEST(TrellisEndToEnd, PageCommandsEventsAndRefusals) {
  test::GuiSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  LoopbackServer server({"127.0.0.1", "127.0.0.2"});
  serve_pages(server);
  // "replay" on localhost: the other admitted loopback host.
  std::string replay_url = "http://localhost:" + std::to_string(server.port(0)) + "/replay.html";
  AppUnderTest app({"--window", "main=" + server.origin(0) + "/main.html", "--window", "replay=" + replay_url,
                    "--window", "stranger=" + server.origin(0) + "/stranger.html"});
  ASSERT_TRUE(app.wait_line("ready")) << app.child().stderr_text();

  json commands = result(server, "main-commands");
  struct Case {
    const char* check;
    json expected;
  } cases[] = {
      {"initScriptRan", 1},
      {"extScriptRan", true},
      {"webkitInPageWorld", "undefined"},
      {"echo", resolved({{"n", 1}, {"text", "é \"quoted\" \\ back\u2028"}, {"list", {1, nullptr, true}}})},
      {"echoNoArgs", resolved(json::object())},
      {"fail", rejected("custom failure: x")},
      {"notInAcl", rejected("Command nope not allowed by ACL")},
      {"caseDiffers", rejected("Command Echo not allowed by ACL")},
      {"unhandled", rejected("command unhandled not found")},
      {"frameworkUnknown", rejected("command plugin:app|name not found")},
      {"frameworkVersion", resolved("1.0.0")},
      {"extension", resolved("hello from ext")},
      {"extensionUnknown", rejected("command plugin:ext|other not found")},
      {"slow", resolved("main")},
      {"big", resolved(250000 * 8)},  // 4.75 MB of JSON text, in pieces
      {"badListen",
       rejected(
           "invalid event name: bad name! (only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed)")},
      {"badEmit",
       rejected(
           "invalid event name: bad name! (only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed)")},
      {"isMaximized", resolved(false)},
      {"create", resolved(nullptr)},
      {"createTwice", rejected("a window labelled made already exists")},
      {"concurrent", true},
  };
  for (const auto& c : cases) EXPECT_EQ(commands[c.check], c.expected) << c.check;

  // A cross-origin frame inside an admitted page reaches nothing of the bridge.
  json frame = result(server, "frame");
  EXPECT_EQ(frame, (json{{"webkit", "undefined"},
                         {"api", "undefined"},
                         {"initScript", "undefined"},
                         {"extScript", "undefined"},
                         {"topDispatch", "SecurityError"},
                         {"ownDispatchTaken", false},
                         {"direct", "TypeError"}}));

  // A window with another label is refused even on an admitted origin.
  EXPECT_EQ(result(server, "stranger"),
            (json{{"echo", rejected("Command echo not allowed by ACL")},
                  {"listen", rejected("Command plugin:event|listen not allowed by ACL")}}));

  // Events reach the listeners of both windows; an unlistened handler gets no more.
  result(server, "main-listening");
  result(server, "replay-listening");
  app.send("emit ping {\"n\":1}");
  app.send("emit ping {\"n\":2}");
  app.send("emit pong {\"done\":true}");
  app.send("emit not/valid! 1");
  EXPECT_TRUE(app.wait_line("emit not/valid! error invalid event name: not/valid!"));
  EXPECT_EQ(
      result(server, "main-events"),
      (json{{"pings", {{{"n", 1}}}}, {"pong", {{"done", true}}}, {"name", "pong"}, {"idType", "number"}}));
  EXPECT_EQ(result(server, "replay-events"),
            (json{{"pings", {{{"n", 1}}, {{"n", 2}}}}, {"pong", {{"done", true}}}}));
  // Page to pages: emit to all, and emit_to one window.
  EXPECT_EQ(result(server, "replay-from-main"), (json{{"fromMain", {{"hello", "replay"}}}, {"direct", 5}}));

  // The window the page created, on the page's own origin.
  app.send("windows");
  EXPECT_EQ(app.wait_line("windows"), "windows main replay stranger made");

  app.send("exit 0");
  auto exit = app.child().wait(30s);
  ASSERT_TRUE(exit) << app.describe();
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
}

TEST(TrellisEndToEnd, BuiltInPageOriginRefusalAndLastWindowExit) {
  test::GuiSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  LoopbackServer server({"127.0.0.1", "127.0.0.2"});
  serve_pages(server);
  AppUnderTest app(
      {"--window", "main=" + server.origin(1) + "/refused.html", "--window", "replay=app:/index.html"});
  ASSERT_TRUE(app.wait_line("ready")) << app.child().stderr_text();

  // An admitted label on a refused origin (another loopback address).
  EXPECT_EQ(result(server, "refused"),
            (json{{"echo", rejected("Command echo not allowed by ACL")},
                  {"close", rejected("Command plugin:window|close not allowed by ACL")}}));

  // The built-in page, served from the table under the local origin, may call
  // commands; it then closes its own window, which leaves one window open.
  auto builtin = app.wait_report("builtin");
  ASSERT_TRUE(builtin);
  EXPECT_EQ(*builtin, (json{{"location", "trellis://localhost/index.html"},
                            {"secure", true},
                            {"echo", {{"ok", true}, {"value", {{"from", "local"}}}}},
                            {"version", {{"ok", true}, {"value", "1.0.0"}}}}));
  ASSERT_TRUE(app.wait_line("destroyed replay"));
  app.send("windows");
  EXPECT_EQ(app.wait_line("windows"), "windows main");

  // Closing the last window raises the exit request without a code; the
  // process then ends with status 0.
  app.send("op main close");
  EXPECT_TRUE(app.wait_line("destroyed main"));
  EXPECT_TRUE(app.wait_line("exit-requested code=none"));
  int exit_requests = 0;
  for (const auto& line : app.lines()) exit_requests += line.rfind("exit-requested", 0) == 0;
  EXPECT_EQ(exit_requests, 1);
  auto exit = app.child().wait(30s);
  ASSERT_TRUE(exit) << app.describe();
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 0);
}

std::string window_id(const test::GuiSession& session, const std::string& title) {
  const auto ids = session.find_windows({"--name", "^" + title + "$"});
  return ids.empty() ? std::string() : ids.front();
}

// xprop's _NET_WM_STATE of the window titled `title`.
std::string wm_state(const test::GuiSession& session, const std::string& title) {
  const std::string id = window_id(session, title);
  if (id.empty()) return "no window";
  std::string state;
  session.run({"xprop", "-id", id, "_NET_WM_STATE"}, &state);
  return state;
}

TEST(TrellisEndToEnd, WindowOperationsUnderWindowManager) {
  test::GuiSession session(test::GuiSessionOptions{.window_manager = true});
  ASSERT_TRUE(session.ok()) << session.error();
  LoopbackServer server({"127.0.0.1", "127.0.0.2"});
  serve_pages(server);
  AppUnderTest app({"--prevent-exit-once", "--window", "main=" + server.origin(0) + "/ops.html", "--window",
                    "replay=" + server.origin(0) + "/plain.html"});
  ASSERT_TRUE(app.wait_line("ready")) << app.child().stderr_text();

  // From the page, acting on its own window.
  EXPECT_EQ(result(server, "ops"), (json{{"initial", false},
                                         {"maximizeAnswer", nullptr},
                                         {"maximized", true},
                                         {"unmaximized", true},
                                         {"toggledOn", true},
                                         {"toggledOff", true},
                                         {"focus", {{"ok", true}, {"value", nullptr}}},
                                         {"show", {{"ok", true}, {"value", nullptr}}}}));
  result(server, "minimize-asked");
  auto state_has = [&](const std::string& want) {
    app.send("state main");
    auto line = app.wait_line("state main ");
    return line && line->find(want) != std::string::npos;
  };
  EXPECT_TRUE(eventually([&] { return state_has("minimized=1"); }));
  EXPECT_NE(wm_state(session, "trellis-test-main").find("_NET_WM_STATE_HIDDEN"), std::string::npos);

  // From another thread of the application (its order reader).
  struct Step {
    const char* op;
    const char* state;
  } steps[] = {
      {"unminimize", "minimized=0"}, {"maximize", "maximized=1"}, {"unmaximize", "maximized=0"},
      {"hide", "visible=0"},         {"show", "visible=1"},
  };
  for (const auto& step : steps) {
    app.send(std::string("op main ") + step.op);
    EXPECT_EQ(app.wait_line(std::string("op main ") + step.op), std::string("op main ") + step.op + " ok");
    EXPECT_TRUE(eventually([&] { return state_has(step.state); })) << step.op;
  }
  EXPECT_EQ(wm_state(session, "trellis-test-main").find("_NET_WM_STATE_HIDDEN"), std::string::npos);

  auto active_is = [&](const std::string& title) {
    std::string active;
    session.run({"xdotool", "getactivewindow"}, &active);
    return active.substr(0, active.find('\n')) == window_id(session, title);
  };
  for (const char* label : {"replay", "main"}) {
    app.send(std::string("op ") + label + " focus");
    EXPECT_TRUE(app.wait_line(std::string("op ") + label + " focus ok"));
    EXPECT_TRUE(eventually([&] { return active_is(std::string("trellis-test-") + label); })) << label;
  }

  // An exit request with a code; the callback may prevent it once.
  app.send("exit 7");
  EXPECT_TRUE(app.wait_line("exit-requested code=7 prevented"));
  app.send("windows");
  EXPECT_EQ(app.wait_line("windows"), "windows main replay");
  app.send("exit 7");
  EXPECT_TRUE(app.wait_line("exit-requested code=7"));
  auto exit = app.child().wait(30s);
  ASSERT_TRUE(exit) << app.describe();
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, 7);
}

// Every piece of a big answer was once built in a JavaScript context of its
// own; WebKit's VM kept a table entry of each piece's text after that context
// freed it, and the next piece with the same characters met a freed string:
// the process ended in WebKit's allocator.
TEST(TrellisEndToEnd, BigAnswersAskedAgainAndAgainInOnePage) {
  test::GuiSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  LoopbackServer server({"127.0.0.1", "127.0.0.2"});
  serve_pages(server);
  struct Case {
    const char* unit;
    std::size_t repeat;
    int times;
  } cases[] = {
      {"x", (1u << 20) - 1, 20},      // with its quotes a byte more than a piece: two pieces
      {"x", 10u << 20, 3},            // uniform text, ten pieces
      {"\xE5\xBD\x95", 2u << 20, 3},  // non-ASCII, escaped to six bytes a character
  };
  json asked = json::array();
  for (const auto& c : cases) asked.push_back({{"unit", c.unit}, {"repeat", c.repeat}, {"times", c.times}});
  AppUnderTest app({"--window", "main=" + server.origin(0) + "/answers.html#" + asked.dump()});
  ASSERT_TRUE(app.wait_line("ready")) << app.child().stderr_text();

  json answers = result(server, "answers");
  ASSERT_EQ(answers.size(), std::size(cases)) << app.describe();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answers[i], (json{{"right", cases[i].times}, {"wrong", json::array()}})) << i;
  }
  EXPECT_TRUE(app.child().running()) << app.describe();
}

// A command answered after WebKit has let go of the JavaScript context its
// message came in (ten seconds in which no page message or answer used it,
// as while a user takes their time in a file panel). A reply value made in
// that context was serialised in WebKit's new one, whose table of texts kept
// the reply's text after the old context freed it; the next answer with the
// same text met the freed string and the process ended in WebKit's allocator.
TEST(TrellisEndToEnd, AnswersGivenAfterWebKitLetGoOfTheMessagesContextAndThoseAfterThemReachThePage) {
  test::GuiSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  LoopbackServer server({"127.0.0.1", "127.0.0.2"});
  serve_pages(server);
  std::string long_refusal = "refused late: ";
  for (int i = 0; i < 200; ++i) long_refusal += "录";
  const std::string with_nul = std::string("a U+0000 ") + '\0' + " inside";
  struct Case {
    json args;
    json late;
  } cases[] = {
      // Characters past U+00FF: WebKit holds the text two bytes a character.
      {{{"refusal", long_refusal}}, rejected(long_refusal)},
      {{{"answer", "an answer given late"}}, resolved("an answer given late")},
      {{{"answer", {{"text", "录制 \u00e9"}}}}, resolved({{"text", "录制 \u00e9"}})},
      {{{"refusal", with_nul}}, rejected(with_nul)},
  };
  json asked = {{"after", 12}, {"cases", json::array()}};
  for (const auto& c : cases) asked["cases"].push_back({{"args", c.args}, {"again", 200}});
  AppUnderTest app({"--window", "main=" + server.origin(0) + "/late.html#" + asked.dump()});
  ASSERT_TRUE(app.wait_line("ready")) << app.child().stderr_text();

  json seen = result(server, "late");
  ASSERT_EQ(seen.size(), std::size(cases)) << app.describe();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(seen[i], (json{{"late", cases[i].late}, {"same", 200}, {"different", json::array()}})) << i;
  }
  EXPECT_TRUE(app.child().running()) << app.describe();
}

// Answers of hundreds of megabytes, one long text or many small values, reach
// the page whole; one longer than a page's text can be is refused with a
// clear error, and the application lives on.
TEST(TrellisEndToEnd, AnswersOfHundredsOfMegabytesReachThePageOrFailClearly) {
  test::GuiSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  LoopbackServer server({"127.0.0.1", "127.0.0.2"});
  serve_pages(server);
  constexpr std::size_t kMiB = 1u << 20;
  // A number below ten million with its comma is at most eight bytes.
  constexpr std::size_t kValuesPerMiB = kMiB / 8;
  struct Case {
    json asked;
    json seen;
  } cases[] = {
      {{{"unit", "x"}, {"repeat", 1 * kMiB}}, {{"right", 1}, {"wrong", json::array()}}},
      {{{"unit", "x"}, {"repeat", 50 * kMiB}}, {{"right", 1}, {"wrong", json::array()}}},
      {{{"unit", "x"}, {"repeat", 200 * kMiB}}, {{"right", 1}, {"wrong", json::array()}}},
      {{{"values", 1 * kValuesPerMiB}}, {{"right", 1}, {"wrong", json::array()}}},
      {{{"values", 50 * kValuesPerMiB}}, {{"right", 1}, {"wrong", json::array()}}},
      {{{"values", 200 * kValuesPerMiB}}, {{"right", 1}, {"wrong", json::array()}}},
      // 1.2 GB of UTF-8, 2.4 GB as the page gets it, non-ASCII written as \u escapes.
      {{{"unit", "\xE9\x8C\xB2"}, {"repeat", 400'000'000}},
       {{"right", 0},
        {"wrong",
         {"the answer is too long for the page: 2400000002 characters of JSON text, at most 2147483647"}}}},
  };
  json asked = json::array();
  for (auto& c : cases) {
    c.asked["times"] = 1;
    asked.push_back(c.asked);
  }
  AppUnderTest app({"--window", "main=" + server.origin(0) + "/answers.html#" + asked.dump()});
  ASSERT_TRUE(app.wait_line("ready")) << app.child().stderr_text();

  auto text = server.wait_result("answers", 600s);
  ASSERT_TRUE(text) << app.describe();
  const json answers = json::parse(*text, nullptr, false);
  ASSERT_EQ(answers.size(), std::size(cases)) << app.describe();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].seen) << cases[i].asked;
  EXPECT_TRUE(app.child().running()) << app.describe();
}

// Arguments too long for one message cross in parts, long texts outside
// their JSON; each comes back from the application as the page sent it.
TEST(TrellisEndToEnd, BigArgumentsReachTheApplicationWhole) {
  test::GuiSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  LoopbackServer server({"127.0.0.1", "127.0.0.2"});
  serve_pages(server);
  AppUnderTest app({"--window", "main=" + server.origin(0) + "/arguments.html"});
  ASSERT_TRUE(app.wait_line("ready")) << app.child().stderr_text();
  json seen = result(server, "arguments");
  for (const char* name : {"asciiText", "astralText", "loneSurrogates", "textMarkedTwice", "manySmallValues",
                           "textPastTheLookedThroughValues", "smallLoneSurrogate"}) {
    EXPECT_EQ(seen[name], "same") << name << " " << seen.dump();
  }
  // The object and 1000 arrays in it: one level more than arguments may have.
  const std::string too_deep =
      "invalid arguments of command echo: arrays and objects nested more than 1000 deep";
  EXPECT_EQ(seen["tooDeep"], too_deep);
  EXPECT_EQ(seen["tooDeepInParts"], too_deep);
  EXPECT_EQ(seen["refused"], "Command nope not allowed by ACL");
  EXPECT_EQ(seen["refusedInParts"], "Command nope not allowed by ACL");
}

TEST(TrellisEndToEnd, FailedSetupStopsTheProcess) {
  test::GuiSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  AppUnderTest app({"--fail-setup"});
  EXPECT_TRUE(app.wait_line("ext-setup"));
  EXPECT_TRUE(app.wait_line("setup"));
  auto exit = app.child().wait(30s);
  ASSERT_TRUE(exit) << app.describe();
  EXPECT_TRUE(exit->exited) << "ended by signal " << exit->status;
  EXPECT_EQ(exit->status, 1);
  EXPECT_NE(app.child().stderr_text().find("Failed to setup app: the test asked for it"), std::string::npos);
  for (const auto& line : app.lines()) EXPECT_NE(line, "ready");
}

}  // namespace
}  // namespace norvale::webview::testing
