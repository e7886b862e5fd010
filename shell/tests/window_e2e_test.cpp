// The shell's frameless windows as a desktop user meets them: resized with
// the pointer under a real window manager, and sized for the display's scale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "norvale/test_support/wait.h"
#include "shell_session.h"

namespace norvale::shell::test {
namespace {

using Geometry = norvale::test::GuiSession::WindowGeometry;
using norvale::test::wait_until;

Geometry geometry_of(ShellSession& session, const std::string& window) {
  return session.gui().window_geometry(window).value_or(Geometry{});
}

// The window's geometry once `done` holds for it, or the last one seen when
// that does not come: the window manager and the toolkit answer a resize in
// several steps, and the test looks once they are through.
Geometry geometry_when(ShellSession& session, const std::string& window,
                       const std::function<bool(const Geometry&)>& done) {
  Geometry last;
  wait_until(
      [&] {
        const auto now = session.gui().window_geometry(window);
        if (now) last = *now;
        return now && done(*now);
      },
      20s);
  return last;
}

bool near(int value, int wanted) { return std::abs(value - wanted) <= 3; }

// The smallest size the window tells the window manager it may have.
std::pair<int, int> minimum_size(ShellSession& session, const std::string& window) {
  std::string hints;
  session.gui().run({"xprop", "-id", window, "WM_NORMAL_HINTS"}, &hints);
  const std::string key = "program specified minimum size: ";
  const auto at = hints.find(key);
  if (at == std::string::npos) return {0, 0};
  int width = 0, height = 0;
  std::sscanf(hints.c_str() + at + key.size(), "%d by %d", &width, &height);
  return {width, height};
}

// The border's handles show the toolkit's resize cursors ("e-resize",
// "nw-resize" ...); the page shows its own.
bool resize_cursor(const norvale::test::GuiSession::Cursor& cursor) {
  return cursor.name.ends_with("-resize");
}

void move_pointer(ShellSession& session, int x, int y) {
  session.gui().run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

// What the pointer is over, as the cursor the screen shows tells.
enum class Under { border, page };

// Waits until the cursor says the pointer is over `under`, at most `timeout`.
bool wait_until_over(ShellSession& session, Under under, std::chrono::milliseconds timeout,
                     norvale::test::GuiSession::Cursor* seen = nullptr) {
  return wait_until(
      [&] {
        const auto cursor = session.gui().cursor();
        if (cursor && seen) *seen = *cursor;
        return cursor && resize_cursor(*cursor) == (under == Under::border);
      },
      timeout);
}

// A press at `from`, the pointer dragged to `to`, and the release there.
// The press waits until the screen shows what lies under the pointer (the
// border's handles follow the window's size a moment after it changed). On
// the border the drag waits until the window manager has taken the pointer
// for the resize, and at the end until it has let go: its grab shows a
// cursor of its own, neither the border's nor `page_cursor`, the page's.
void drag(ShellSession& session, const norvale::test::GuiSession::Cursor& page_cursor, Under under,
          int from_x, int from_y, int to_x, int to_y) {
  auto& gui = session.gui();
  move_pointer(session, from_x, from_y);
  norvale::test::GuiSession::Cursor before;
  EXPECT_TRUE(wait_until_over(session, under, 10s, &before))
      << "the cursor at " << from_x << "," << from_y << " stayed \"" << before.name << "\"";
  gui.run({"xdotool", "mousedown", "1"});
  norvale::test::GuiSession::Cursor grab;
  if (under == Under::border) {
    EXPECT_TRUE(wait_until(
        [&] {
          const auto cursor = gui.cursor();
          if (cursor) grab = *cursor;
          return cursor && !resize_cursor(*cursor) && cursor->serial != page_cursor.serial;
        },
        10s))
        << "the window manager did not take the pointer; the cursor is \"" << grab.name << "\"";
  }
  for (int step = 1; step <= 4; ++step)
    move_pointer(session, from_x + (to_x - from_x) * step / 4, from_y + (to_y - from_y) * step / 4);
  gui.run({"xdotool", "mouseup", "1"});
  if (under == Under::border) {
    EXPECT_TRUE(wait_until(
        [&] {
          const auto cursor = gui.cursor();
          return cursor && cursor->serial != grab.serial;
        },
        10s))
        << "the window manager kept the pointer (\"" << grab.name << "\") after the release";
  }
}

// The last size the page reported, once `done` holds for it.
json page_size_when(ShellSession& session, const std::function<bool(const json&)>& done) {
  json last;
  wait_until(
      [&] {
        const auto sizes = session.wait_for("page-size", 1, 0s);
        if (sizes.empty()) return false;
        last = sizes.back();
        return done(last);
      },
      20s);
  return last;
}

// A button flush with the page's top right corner, as a page's own close
// control often is; every press the page sees and every resize are reported.
constexpr auto kBorderScenario = R"JS(
if (role === 'main') (async () => {
  document.body.style.margin = '0';
  const control = document.createElement('button');
  control.textContent = 'x';
  control.style.cssText = 'position: fixed; top: 0; right: 0; width: 40px; height: 30px; margin: 0;' +
      ' border: 0; padding: 0';
  control.addEventListener('click', () => report('control-clicked'));
  document.body.append(control);
  window.addEventListener('mousedown', (e) => report('page-mousedown', { x: e.clientX, y: e.clientY }), true);
  window.addEventListener('resize', () => report('page-size', { width: innerWidth, height: innerHeight }));
  await report('main-ready', { width: innerWidth, height: innerHeight });
  await waitForReport('test-maximize');
  await report('maximized', { answer: await attempt('app:windowToggleMaximize') });
})();
)JS";

TEST(ShellWindows, UndecoratedWindowsResizeFromTheirEdgesAndCornersButNotOverThePagesControls) {
  ShellSession session(kBorderScenario, {.window_manager = true, .screen = "1920x1200x24"});
  ASSERT_TRUE(session.gui().ok()) << session.gui().error();
  auto shell = session.start_shell();
  const auto ready = session.wait_for("main-ready");
  ASSERT_EQ(ready.size(), 1u) << json(session.reports()).dump();
  const std::string window = session.window_with_title("Norvale");
  ASSERT_FALSE(window.empty());
  const int page_width = ready[0]["width"].get<int>(), page_height = ready[0]["height"].get<int>();
  const Geometry start = geometry_when(
      session, window, [&](const Geometry& g) { return g.width == page_width && g.height > page_height; });
  ASSERT_EQ(start.width, page_width) << start;
  const int menu_bar = start.height - page_height;  // above the page
  norvale::test::GuiSession::Cursor page_cursor;
  move_pointer(session, start.x + start.width / 2, start.y + start.height / 2);
  ASSERT_TRUE(wait_until_over(session, Under::page, 10s, &page_cursor));

  // The right edge: only the width follows.
  drag(session, page_cursor, Under::border, start.x + start.width - 2, start.y + start.height / 2,
       start.x + start.width + 148, start.y + start.height / 2);
  const Geometry wider = geometry_when(session, window, [&](const Geometry& g) {
    return near(g.width, start.width + 150) && g.height == start.height;
  });
  EXPECT_NEAR(wider.width, start.width + 150, 3) << wider;
  EXPECT_EQ(wider.height, start.height) << wider;
  EXPECT_EQ(wider.x, start.x) << wider;

  // The top left corner, above the menu bar: the opposite corner stays put.
  drag(session, page_cursor, Under::border, wider.x + 2, wider.y + 2, wider.x - 48, wider.y - 38);
  const Geometry grown = geometry_when(session, window, [&](const Geometry& g) {
    return near(g.width, wider.width + 50) && near(g.height, wider.height + 40);
  });
  EXPECT_NEAR(grown.width, wider.width + 50, 3) << grown;
  EXPECT_NEAR(grown.height, wider.height + 40, 3) << grown;
  EXPECT_EQ(grown.x + grown.width, wider.x + wider.width) << grown;
  EXPECT_EQ(grown.y + grown.height, wider.y + wider.height) << grown;

  // The bottom right corner, dragged far inside: the minimum size holds.
  const auto minimum = minimum_size(session, window);
  const int min_width = minimum.first, min_height = minimum.second;
  ASSERT_GT(min_width, 0);
  drag(session, page_cursor, Under::border, grown.x + grown.width - 2, grown.y + grown.height - 2,
       grown.x + 100, grown.y + 100);
  const Geometry smallest = geometry_when(
      session, window, [&](const Geometry& g) { return g.width == min_width && g.height == min_height; });
  EXPECT_EQ(smallest.width, min_width) << smallest;
  EXPECT_EQ(smallest.height, min_height) << smallest;
  // The minimum is the page's: the menu bar comes on top of it.
  const json size =
      page_size_when(session, [](const json& size) { return size["width"] == 900 && size["height"] == 600; });
  ASSERT_FALSE(size.is_null()) << json(session.reports()).dump();
  EXPECT_EQ(size["width"], 900) << size.dump();
  EXPECT_EQ(size["height"], 600) << size.dump();
  EXPECT_EQ(smallest.height - 600, menu_bar) << smallest;
  EXPECT_TRUE(session.wait_for("page-mousedown", 1, 0s).empty()) << "the border took every press";

  // The page's control where it meets the border: the page gets the click.
  const int control_x = smallest.x + smallest.width - 2;
  const int control_y = smallest.y + menu_bar + 3;
  // The border asks the page what lies under the pointer as it moves there,
  // and gives way once the page answers: the cursor becomes the page's. A
  // movement while an earlier question was open asks nothing, so the pointer
  // moves on within the control, as a hand does, until the border gave way.
  // First the border, below the control, so the handles are where the
  // window's size puts them.
  move_pointer(session, control_x, smallest.y + smallest.height / 2);
  EXPECT_TRUE(wait_until_over(session, Under::border, 10s)) << "no border at the window's right edge";
  bool given_way = false;
  for (int attempt = 0; attempt < 20 && !given_way; ++attempt) {
    move_pointer(session, control_x - 1 + attempt % 2, control_y);
    given_way = wait_until_over(session, Under::page, 500ms);
  }
  EXPECT_TRUE(given_way) << "the border kept the pointer over the page's control";
  session.gui().run({"xdotool", "click", "1"});
  EXPECT_EQ(session.wait_for("control-clicked", 1, 10s).size(), 1u) << json(session.reports()).dump();
  EXPECT_EQ(geometry_of(session, window), smallest);

  // Maximised, the window has no border: the page gets the press at its edge.
  session.post_report({{"event", "test-maximize"}});
  ASSERT_EQ(session.wait_for("maximized").size(), 1u);
  EXPECT_TRUE(wait_until(
      [&] { return session.window_state(window).find("MAXIMIZED_HORZ") != std::string::npos; }, 10s));
  // Maximised once the page has the window's new size.
  const Geometry maximized = geometry_when(session, window, [&](const Geometry& g) {
    const auto sizes = session.wait_for("page-size", 1, 0s);
    return g.width > smallest.width && !sizes.empty() && sizes.back()["width"] == g.width &&
           sizes.back()["height"] == g.height - menu_bar;
  });
  const std::size_t presses = session.wait_for("page-mousedown", 1, 0s).size();
  drag(session, page_cursor, Under::page, maximized.x + maximized.width - 2,
       maximized.y + maximized.height / 2, maximized.x + maximized.width - 200,
       maximized.y + maximized.height / 2);
  EXPECT_EQ(session.wait_for("page-mousedown", presses + 1, 10s).size(), presses + 1);
  EXPECT_EQ(geometry_of(session, window), maximized);
}

// Text in the page's own font and in a form control, so that a display
// scale that enlarged only the one or the other shows.
constexpr auto kScaleScenario = R"JS(
if (role === 'main') (async () => {
  const span = document.createElement('span');
  span.textContent = 'Version';
  const button = document.createElement('button');
  button.textContent = 'Version';
  document.body.append(span, button);
  await new Promise((done) => setTimeout(done, 300));
  await report('main-measured', { ratio: devicePixelRatio, width: innerWidth, height: innerHeight,
                                  text: span.getBoundingClientRect().width,
                                  control: button.getBoundingClientRect().width });
})();
)JS";

// A scaled display, whether the desktop says so with GDK_SCALE or only with
// Xft.dpi: the window is that many device pixels larger, and the page lays
// out in the same CSS pixels, its own text and its controls' text alike.
TEST(ShellWindows, FollowTheDisplaysScale) {
  struct Case {
    const char* name;
    int xft_dpi;
    std::optional<std::string> gdk_scale;
    int scale;
  } cases[] = {
      {"unscaled", 0, std::nullopt, 1},
      {"Xft.dpi 96", 96, std::nullopt, 1},
      {"Xft.dpi 192", 192, std::nullopt, 2},
      {"GDK_SCALE 2", 0, "2", 2},
  };
  std::optional<json> unscaled;
  for (const Case& c : cases) {
    ShellSession session(kScaleScenario,
                         {.window_manager = true, .screen = "3000x2000x24", .xft_dpi = c.xft_dpi});
    ASSERT_TRUE(session.gui().ok()) << session.gui().error();
    auto shell = session.start_shell({{"GDK_SCALE", c.gdk_scale}, {"GDK_DPI_SCALE", std::nullopt}});
    const auto measured = session.wait_for("main-measured");
    ASSERT_EQ(measured.size(), 1u) << c.name << " " << json(session.reports()).dump();
    const json& page = measured[0];
    EXPECT_EQ(page["ratio"], c.scale) << c.name;
    EXPECT_EQ(page["width"], 1280) << c.name;
    const int ratio = page["ratio"].get<int>();
    // The window once it has the size the page measured in.
    const Geometry window =
        geometry_when(session, session.window_with_title("Norvale"),
                      [&](const Geometry& g) { return g.width == page["width"].get<int>() * ratio; });
    EXPECT_EQ(window.width, 1280 * c.scale) << c.name;
    if (!unscaled) unscaled = page;
    EXPECT_EQ(page["height"], (*unscaled)["height"]) << c.name << ": the menu bar keeps its logical height";
    // Glyphs hinted at another pixel size measure a little differently.
    EXPECT_NEAR(page["text"].get<double>(), (*unscaled)["text"].get<double>(), 1.5) << c.name;
    EXPECT_NEAR(page["control"].get<double>(), (*unscaled)["control"].get<double>(), 1.5) << c.name;
  }
}

}  // namespace
}  // namespace norvale::shell::test
