#include "norvale/shell_config/admission.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "norvale/shell_config/app_context.h"

namespace norvale::shell_config {
namespace {

const FrameworkContext& framework_context() {
  static const FrameworkContext value{app_context(builtin_asset_table())};
  return value;
}

const AppContext& context() { return framework_context().context(); }

constexpr const char* kLocal = "local";

struct Call {
  std::string command;
  std::string window = "main";
  std::string webview = "main";
  std::string origin = kLocal;  // "local" or the page's URL
};

struct Outcome {
  bool admitted;
  std::size_t matched;
  std::string refusal;
};

Outcome check(const Call& c) {
  std::optional<url::Url> page;
  webview::PageOrigin origin{true, nullptr};
  if (c.origin != kLocal) {
    auto parsed = url::Url::parse(c.origin);
    if (!parsed) {
      ADD_FAILURE() << c.origin << ": " << parsed.error();
      return {};
    }
    page = std::move(*parsed);
    origin = {false, &*page};
  }
  webview::CommandCall call{c.command, c.window, c.webview, origin};
  auto matched = check_command(context().allowed_commands, context().denied_commands, call);
  bool quick = is_admitted(context().allowed_commands, context().denied_commands, call);
  webview::Admission admission = framework_context().admit(call);
  EXPECT_EQ(quick, matched.ok()) << c.command;
  EXPECT_EQ(admission.admitted, matched.ok()) << c.command;
  EXPECT_EQ(admission.refusal, matched.ok() ? "" : matched.error()) << c.command;
  return {matched.ok(), matched.ok() ? matched->size() : 0, matched.ok() ? "" : matched.error()};
}

void expect_admitted(const Call& c, std::size_t matched) {
  Outcome o = check(c);
  EXPECT_TRUE(o.admitted) << c.command << " in " << c.window << " from " << c.origin;
  EXPECT_EQ(o.matched, matched) << c.command << " in " << c.window << " from " << c.origin;
}

void expect_refused(const Call& c) {
  Outcome o = check(c);
  EXPECT_FALSE(o.admitted) << c.command << " in " << c.window << " from " << c.origin;
  EXPECT_EQ(o.refusal, "Command " + c.command + " not allowed by ACL");
}

TEST(Admission, ShellWindowsMayCallShellInvokeFromTheirOwnAndLoopbackPages) {
  struct Case {
    const char* origin;
    std::size_t matched;  // local: one grant; loopback: both patterns of its host
  };
  const Case cases[] = {
      {kLocal, 1},
      {"http://127.0.0.1:9374", 2},
      {"http://127.0.0.1:9374/", 2},
      {"http://127.0.0.1:9374/#/replay-session?standalone=1&importKey=imp_1", 2},
      {"http://127.0.0.1/", 2},  // the default port
      {"http://127.0.0.1:80/index.html", 2},
      {"http://127.0.0.1:1/", 2},
      {"http://127.0.0.1:65535/a/b/c?x=1&y=2#top", 2},
      {"http://localhost:5173/app/page?query=1#fragment", 2},
      {"http://localhost/", 2},
      {"http://LOCALHOST:9374/", 2},  // host names are lower-cased by the parser
      {"http://127.1:9374/", 2},      // another spelling of the same IPv4 address
      {"http://0x7f.0.0.1:9374/", 2},
      {"http://user:secret@127.0.0.1:9374/", 2},  // userinfo on an allowed host
      {"http://evil.test@localhost:9374/", 2},
      {"HTTP://127.0.0.1:9374/", 2},  // schemes too
      {"http://127.0.0.1:9374/%E2%80%A6?q=%20#%20", 2},
  };
  for (const char* window : {"main", "replay"}) {
    for (const Case& c : cases) {
      expect_admitted({"shell_invoke", window, window, c.origin}, c.matched);
    }
  }
}

TEST(Admission, PagesOfOtherOriginsAreRefused) {
  for (const char* origin : {
           "https://127.0.0.1:9374/",
           "https://localhost/",
           "http://127.0.0.2:9374/",
           "http://[::1]:9374/",
           "http://[::ffff:127.0.0.1]:9374/",
           "http://localhost.:9374/",  // a different host name to the parser
           "http://0.0.0.0:9374/",
           "http://192.168.1.10:9374/",
           "http://example.com/",
           "http://localhost.evil.test/",  // begins with an allowed host
           "http://127.0.0.1.evil.test:9374/",
           "http://localhostx:9374/",
           "http://127.0.0.1@evil.test/",  // userinfo that moves the host elsewhere
           "http://localhost:9374@evil.test/",
           "ws://localhost:9374/",
           "ftp://127.0.0.1/",
           "file:///index.html",
           "trellis://localhost/index.html",  // the built-in scheme, but not marked local
           "data:text/html,hi",
       }) {
    for (const char* command : {"shell_invoke", "plugin:event|listen", "plugin:window|show"}) {
      expect_refused({command, "main", "main", origin});
    }
  }
}

TEST(Admission, WindowsOtherThanMainAndReplayAreRefused) {
  for (const char* window : {"other", "Main", "REPLAY", "main2", "replay-2", " main", "", "*"}) {
    for (const char* origin : {kLocal, "http://127.0.0.1:9374/"}) {
      expect_refused({"shell_invoke", window, "main", origin});
      expect_refused({"plugin:window|create", window, window, origin});
    }
  }
}

TEST(Admission, GrantedCommandsAreAdmittedAndDoubledKeysBehaveLikeSingleOnes) {
  struct Case {
    const char* command;
    std::size_t runs;
  };
  const Case cases[] = {
      {"plugin:app|version", 1},
      {"plugin:app|trellis_version", 1},
      {"plugin:clipboard-manager|write_text", 1},
      {"plugin:dialog|open", 1},
      {"plugin:event|emit", 2},
      {"plugin:event|listen", 2},
      {"plugin:menu|set_as_windows_menu_for_nsapp", 1},
      {"plugin:resources|close", 1},
      {"plugin:shell|open", 2},
      {"plugin:tray|set_title", 1},
      {"plugin:webview|create_webview_window", 1},
      {"plugin:window|create", 1},
      {"plugin:window|is_maximized", 2},
      {"plugin:window|start_dragging", 1},
      {"shell_invoke", 1},
  };
  for (const Case& c : cases) {
    expect_admitted({c.command, "main", "main", kLocal}, c.runs);
    expect_admitted({c.command, "replay", "replay", "http://localhost:9374/x"}, 2 * c.runs);
    expect_refused({c.command, "other", "other", kLocal});
    expect_refused({c.command, "replay", "replay", "https://localhost:9374/x"});
  }
}

TEST(Admission, CommandsWithoutAKeyAreRefusedEverywhere) {
  for (const char* command : {
           "plugin:window|set_title",
           "plugin:clipboard-manager|read_text",
           "plugin:shell|execute",
           "plugin:dialog|ask",
           "plugin:app|app_hide",
           "SHELL_INVOKE",
           "Shell_invoke",
           "plugin:Window|show",
           "plugin:window|Show",
           "plugin:window|show ",
           " shell_invoke",
           "shell_invok",
           "shell_invoke\n",
           "allow-shell-invoke",
           "deny-shell-invoke",
           "plugin:window|",
           "plugin:",
           "",
           "plugin:core|default",
           "window|show",
       }) {
    for (const char* window : {"main", "replay"}) {
      for (const char* origin : {kLocal, "http://127.0.0.1:9374/"}) {
        expect_refused({command, window, window, origin});
      }
    }
  }
}

TEST(Admission, WebviewLabelsDoNotStandInForTheWindowLabel) {
  // The grants name windows only, so a webview called "main" in another window is refused.
  expect_refused({"shell_invoke", "other", "main", kLocal});
  expect_admitted({"shell_invoke", "main", "anything", kLocal}, 1);
}

TEST(Admission, BareCommandsFromTheBuiltInPageAreCheckedToo) {
  ASSERT_TRUE(context().app_manifest_present);
  expect_refused({"made_up_command", "main", "main", kLocal});
  expect_refused({"made_up_command", "main", "main", "http://127.0.0.1:9374/"});
}

TEST(Admission, DeniedGrantsWinOverAllowedOnes) {
  CommandGrantTable denied;
  denied["shell_invoke"] = context().allowed_commands.at("shell_invoke");
  url::Url page = *url::Url::parse("http://127.0.0.1:9374/");
  webview::CommandCall call{"shell_invoke", "main", "main", {false, &page}};
  EXPECT_FALSE(is_admitted(context().allowed_commands, denied, call));
  auto result = check_command(context().allowed_commands, denied, call);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Command shell_invoke not allowed by ACL");
  // A denial that only holds for built-in pages leaves loopback pages alone.
  denied["shell_invoke"].resize(1);
  EXPECT_TRUE(is_admitted(context().allowed_commands, denied, call));
}

TEST(Admission, RefusalTextNamesTheCommandAsSent) {
  EXPECT_EQ(webview::refusal_text("shell_invoke"), "Command shell_invoke not allowed by ACL");
  EXPECT_EQ(webview::refusal_text("plugin:window|Show"), "Command plugin:window|Show not allowed by ACL");
}

}  // namespace
}  // namespace norvale::shell_config
