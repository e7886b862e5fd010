// The platform-independent parts of the command bridge.
#include <gtest/gtest.h>

#include "bridge.h"
#include "norvale/webview/assets.h"
#include "norvale/webview/events.h"
#include "norvale/webview/window.h"

namespace norvale::webview::detail {
namespace {

// The first line must be a JSON string, which gives the command. Everything after the first line
// break is taken as the arguments unchanged, so a break inside the arguments stays in them.
TEST(TrellisPageMessage, NameIsTheJsonTextOfTheFirstLineAndTheRestIsTheArguments) {
  struct Case {
    std::string message;
    bool ok;
    std::string command;
    std::string args;
  } cases[] = {
      {"\"echo\"\n{\"a\":1}", true, "echo", "{\"a\":1}"},
      {"\"plugin:event|listen\"\n{}", true, "plugin:event|listen", "{}"},
      // A line break inside the name travels escaped and stays part of it.
      {"\"a\\nb\"\n{}", true, "a\nb", "{}"},
      {"\"shell_invoke\"\n{\"text\":\"x\ny\"}", true, "shell_invoke", "{\"text\":\"x\ny\"}"},
      {"\"echo\"", false, "", ""},
      {"echo\n{}", false, "", ""},
      {"42\n{}", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_page_message(c.message);
    ASSERT_EQ(parsed.ok(), c.ok) << c.message;
    // Each failing form gives the same error text, so only that text is checked.
    if (!c.ok) {
      EXPECT_EQ(parsed.error(), "malformed page message");
      continue;
    }
    EXPECT_EQ(parsed->command, c.command);
    EXPECT_EQ(parsed->args_text, c.args);
  }
}

// Only the trellis scheme with the host exactly "localhost" is local. Other hosts on that scheme
// are neither local nor remote. Any other non-empty URI, about:blank included, is remote, and an
// empty one is neither. view() must agree, with remote seen as a pointer.
TEST(TrellisPageOrigin, OnlyTheFrameworkSchemeOnItsOwnHostIsLocal) {
  struct Case {
    const char* uri;
    bool local;
    bool remote;
  } cases[] = {
      {"trellis://localhost/index.html", true, false},
      {"trellis://localhost", true, false},
      {"trellis://localhost.example/index.html", false, false},
      {"trellis://other/index.html", false, false},
      {"http://127.0.0.1:9374/", false, true},
      {"https://localhost/x", false, true},
      {"about:blank", false, true},
      {"", false, false},
  };
  for (const auto& c : cases) {
    auto origin = page_origin_of(c.uri);
    EXPECT_EQ(origin.local, c.local) << c.uri;
    EXPECT_EQ(origin.remote.has_value(), c.remote) << c.uri;
    EXPECT_EQ(origin.view().local, c.local);
    EXPECT_EQ(origin.view().remote != nullptr, c.remote);
  }
}

TEST(TrellisPluginCommand, SplitsAreaAndNameAtTheFirstBar) {
  // The split is at the first bar only: "plugin:a|b|c" gives area "a" and name "b|c". No bar gives
  // an empty name. The prefix must match case, so "Plugin:" is not a plugin command.
  auto event = split_plugin_command("plugin:event|listen");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->area, "event");
  EXPECT_EQ(event->name, "listen");
  auto nested = split_plugin_command("plugin:a|b|c");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->area, "a");
  EXPECT_EQ(nested->name, "b|c");
  auto no_bar = split_plugin_command("plugin:window");
  ASSERT_TRUE(no_bar);
  EXPECT_EQ(no_bar->area, "window");
  EXPECT_EQ(no_bar->name, "");
  EXPECT_FALSE(split_plugin_command("shell_invoke"));
  EXPECT_FALSE(split_plugin_command("Plugin:event|listen"));
  EXPECT_EQ(command_not_found_text("x"), "command x not found");
}

TEST(TrellisEventNames, LettersDigitsAndFourMarksOnly) {
  // Every good event name here is also a valid window label. Empty text, spaces, dots, non-ASCII
  // letters, line breaks and other marks are refused.
  for (const char* good : {"shell:menu:about", "a", "A-b_c/d:e", "shell:menu:file-preferences", "09"}) {
    EXPECT_TRUE(is_valid_event_name(good)) << good;
    EXPECT_TRUE(is_valid_window_label(good)) << good;
  }
  for (const char* bad : {"", "a b", "a.b", "é", "a!", "a\n", "a|b", "a*"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
}

TEST(TrellisListenerRegistry, TargetsGroupByPageAndFollowRemovals) {
  ListenerRegistry registry;
  // Each add returns a distinct id. targets gives, for each page, pairs of (id, the third
  // argument) in the order they were added.
  auto a1 = registry.add("main", "ping", 1);
  auto b1 = registry.add("replay", "ping", 7);
  auto a2 = registry.add("main", "ping", 2);
  registry.add("main", "pong", 3);
  EXPECT_NE(a1, b1);
  auto all = registry.targets("ping", std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all["main"], (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{a1, 1}, {a2, 2}}));
  EXPECT_EQ(all["replay"], (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{b1, 7}}));
  // Naming a label narrows targets to that page.
  EXPECT_EQ(registry.targets("ping", std::string("replay")).size(), 1u);
  // A page removes only its own listeners.
  EXPECT_FALSE(registry.remove("replay", a1));
  EXPECT_TRUE(registry.remove("main", a1));
  EXPECT_FALSE(registry.remove("main", a1));
  EXPECT_EQ(registry.targets("ping", std::nullopt)["main"].size(), 1u);
  // clear drops every listener of "main" under every event, so only the listener of "replay" is
  // left.
  registry.clear("main");
  EXPECT_EQ(registry.targets("ping", std::nullopt).count("main"), 0u);
  EXPECT_EQ(registry.targets("pong", std::nullopt).size(), 0u);
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_TRUE(registry.targets("nothing", std::nullopt).empty());
}

TEST(TrellisEventDelivery, ScriptCarriesTheEventAsOneStringLiteral) {
  // The event, its targets and its payload become one JSON text, written as a single escaped
  // JavaScript string. A "</script>" in the payload therefore stays inside quoted text. The &&
  // leaves the call out when the page has no __trellisDeliver.
  std::string script =
      event_delivery_script("shell:menu:about", {{4, 1}, {9, 2}}, "[1,{\"a\":\"</script>\"}]");
  EXPECT_EQ(script,
            "window.__trellisDeliver && window.__trellisDeliver(\"{\\\"event\\\":\\\"shell:menu:about\\\","
            "\\\"targets\\\":[[4,1],[9,2]],\\\"payload\\\":[1,{\\\"a\\\":\\\"</script>\\\"}]}\")");
}

TEST(TrellisEmitTarget, LabelTextOrObjectWithLabel) {
  // A string is the label itself, and an object counts only through its "label" key. Anything else
  // gives nothing.
  EXPECT_EQ(emit_target_label("replay"), "replay");
  EXPECT_EQ(emit_target_label({{"kind", "WebviewWindow"}, {"label", "main"}}), "main");
  EXPECT_FALSE(emit_target_label(5));
  EXPECT_FALSE(emit_target_label({{"kind", "Any"}}));
}

TEST(TrellisAssets, BrotliExpandRefusesDamagedData) {
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(brotli_expand(garbage).ok());
  // A whole stream with bytes after its end is not what was embedded.
  const unsigned char trailing[] = {0x06, 0x00};
  EXPECT_FALSE(brotli_expand(trailing).ok());
  // An empty stream (one byte) expands to nothing.
  const unsigned char empty[] = {0x06};
  auto expanded = brotli_expand(empty);
  // error() in the message tells why the expansion failed.
  ASSERT_TRUE(expanded.ok()) << expanded.error();
  EXPECT_EQ(*expanded, "");
}

}  // namespace
}  // namespace norvale::webview::detail
