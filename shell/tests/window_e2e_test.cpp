// The shell's frameless windows as a desktop user meets them: resized with
// the pointer under a real window manager, and sized for the display's scale.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <thread>

#include "shell_session.h"

namespace norvale::shell::test {
namespace {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

Geometry geometry_of(ShellSession& session, const std::string& window) {
  std::string shell;
  session.gui().run({"xdotool", "getwindowgeometry", "--shell", window}, &shell);
  Geometry g;
  std::istringstream lines(shell);
  for (std::string line; std::getline(lines, line);) {
    const auto value = [&](const std::string& key) {
      return line.rfind(key, 0) == 0 ? std::stoi(line.substr(key.size())) : -1;
    };
    if (int v = value("X="); v >= 0) g.x = v;
    if (int v = value("Y="); v >= 0) g.y = v;
    if (int v = value("WIDTH="); v >= 0) g.width = v;
    if (int v = value("HEIGHT="); v >= 0) g.height = v;
  }
  return g;
}

// Waits until the window's geometry has stopped changing.
Geometry settled_geometry(ShellSession& session, const std::string& window) {
  Geometry last = geometry_of(session, window);
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(100ms);
    Geometry now = geometry_of(session, window);
    if (now == last) return now;
    last = now;
  }
  return last;
}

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

// A press at `from`, the pointer dragged to `to`, and the release there.
void drag(ShellSession& session, int from_x, int from_y, int to_x, int to_y) {
  auto run = [&](const std::vector<std::string>& argv) { session.gui().run(argv); };
  run({"xdotool", "mousemove", "--sync", std::to_string(from_x), std::to_string(from_y)});
  std::this_thread::sleep_for(200ms);
  run({"xdotool", "mousedown", "1"});
  std::this_thread::sleep_for(200ms);
  for (int step = 1; step <= 4; ++step) {
    run({"xdotool", "mousemove", "--sync", std::to_string(from_x + (to_x - from_x) * step / 4),
         std::to_string(from_y + (to_y - from_y) * step / 4)});
    std::this_thread::sleep_for(60ms);
  }
  run({"xdotool", "mouseup", "1"});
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
  const Geometry start = settled_geometry(session, window);
  ASSERT_GT(start.width, 0);
  const int menu_bar = start.height - ready[0]["height"].get<int>();  // above the page

  // The right edge: only the width follows.
  drag(session, start.x + start.width - 2, start.y + start.height / 2, start.x + start.width + 148,
       start.y + start.height / 2);
  const Geometry wider = settled_geometry(session, window);
  EXPECT_NEAR(wider.width, start.width + 150, 3) << wider;
  EXPECT_EQ(wider.height, start.height) << wider;
  EXPECT_EQ(wider.x, start.x) << wider;

  // The top left corner, above the menu bar: the opposite corner stays put.
  drag(session, wider.x + 2, wider.y + 2, wider.x - 48, wider.y - 38);
  const Geometry grown = settled_geometry(session, window);
  EXPECT_NEAR(grown.width, wider.width + 50, 3) << grown;
  EXPECT_NEAR(grown.height, wider.height + 40, 3) << grown;
  EXPECT_EQ(grown.x + grown.width, wider.x + wider.width) << grown;
  EXPECT_EQ(grown.y + grown.height, wider.y + wider.height) << grown;

  // The bottom right corner, dragged far inside: the minimum size holds.
  const auto [min_width, min_height] = minimum_size(session, window);
  ASSERT_GT(min_width, 0);
  drag(session, grown.x + grown.width - 2, grown.y + grown.height - 2, grown.x + 100, grown.y + 100);
  const Geometry smallest = settled_geometry(session, window);
  EXPECT_EQ(smallest.width, min_width) << smallest;
  EXPECT_EQ(smallest.height, min_height) << smallest;
  // The minimum is the page's: the menu bar comes on top of it.
  const auto sizes = session.wait_for("page-size", 1, 0s);
  ASSERT_FALSE(sizes.empty()) << json(session.reports()).dump();
  EXPECT_EQ(sizes.back()["width"], 900) << sizes.back().dump();
  EXPECT_EQ(sizes.back()["height"], 600) << sizes.back().dump();
  EXPECT_EQ(smallest.height - 600, menu_bar) << smallest;
  EXPECT_TRUE(session.wait_for("page-mousedown", 1, 0s).empty()) << "the border took every press";

  // The page's control where it meets the border: the page gets the click.
  const int control_x = smallest.x + smallest.width - 2;
  const int control_y = smallest.y + menu_bar + 3;
  session.gui().run(
      {"xdotool", "mousemove", "--sync", std::to_string(control_x - 1), std::to_string(control_y)});
  std::this_thread::sleep_for(200ms);
  session.gui().run({"xdotool", "mousemove", "--sync", std::to_string(control_x), std::to_string(control_y)});
  std::this_thread::sleep_for(300ms);
  session.gui().run({"xdotool", "click", "1"});
  EXPECT_EQ(session.wait_for("control-clicked", 1, 10s).size(), 1u) << json(session.reports()).dump();
  EXPECT_EQ(settled_geometry(session, window), smallest);

  // Maximised, the window has no border: the page gets the press at its edge.
  session.post_report({{"event", "test-maximize"}});
  ASSERT_EQ(session.wait_for("maximized").size(), 1u);
  for (int i = 0; i < 100 && session.window_state(window).find("MAXIMIZED_HORZ") == std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  const Geometry maximized = settled_geometry(session, window);
  const std::size_t presses = session.wait_for("page-mousedown", 1, 0s).size();
  drag(session, maximized.x + maximized.width - 2, maximized.y + maximized.height / 2,
       maximized.x + maximized.width - 200, maximized.y + maximized.height / 2);
  EXPECT_EQ(settled_geometry(session, window), maximized);
  EXPECT_EQ(session.wait_for("page-mousedown", presses + 1, 10s).size(), presses + 1);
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
    const Geometry window = settled_geometry(session, session.window_with_title("Norvale"));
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
