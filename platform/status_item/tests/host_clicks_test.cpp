/*
 * Checks HostClicks, which turns the host's Activate, ContextMenu and SecondaryActivate calls into
 * lists of MouseEvent. Each call yields a press and a release of the left, right or middle button,
 * carrying the item id and pointer position. Only activate takes a time. Two activates no more
 * than the limit apart add a DoubleClick after the second release. A pair that made a double click
 * is used up, so a third quick activate is a plain click again.
 */
#include "host_clicks.h"

#include <gtest/gtest.h>

namespace norvale::status_item {
namespace {

using namespace std::chrono_literals;
using Kind = MouseEvent::Kind;

// A MouseEvent cut down to what the tests compare, so whole sequences can be checked with one
// defaulted ==.
struct Seen {
  Kind kind;
  MouseButton button;
  ButtonState state;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const std::vector<MouseEvent>& events) {
  std::vector<Seen> out;
  for (const auto& e : events) {
    // A DoubleClick's state is always recorded as Up, so the expectations do not depend on the
    // state such an event carries.
    out.push_back({e.kind, e.button, e.kind == Kind::DoubleClick ? ButtonState::Up : e.state});
  }
  return out;
}

const std::vector<Seen> kLeftClick = {{Kind::Click, MouseButton::Left, ButtonState::Down},
                                      {Kind::Click, MouseButton::Left, ButtonState::Up}};
const std::vector<Seen> kLeftDouble = {{Kind::Click, MouseButton::Left, ButtonState::Down},
                                       {Kind::Click, MouseButton::Left, ButtonState::Up},
                                       {Kind::DoubleClick, MouseButton::Left, ButtonState::Up}};

TEST(HostClicks, EachHostMethodIsAPressAndARelease) {
  HostClicks clicks("tray", 400ms);
  auto now = HostClicks::Clock::now();
  EXPECT_EQ(seen(clicks.activate(1, 2, now)), kLeftClick);
  EXPECT_EQ(seen(clicks.context_menu(1, 2)),
            (std::vector<Seen>{{Kind::Click, MouseButton::Right, ButtonState::Down},
                               {Kind::Click, MouseButton::Right, ButtonState::Up}}));
  EXPECT_EQ(seen(clicks.secondary_activate(1, 2)),
            (std::vector<Seen>{{Kind::Click, MouseButton::Middle, ButtonState::Down},
                               {Kind::Click, MouseButton::Middle, ButtonState::Up}}));
}

TEST(HostClicks, CarriesTheItemIdAndThePointerPosition) {
  HostClicks clicks("tray", 400ms);
  auto events = clicks.activate(12, 34, HostClicks::Clock::now());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].id, "tray");
  EXPECT_EQ(events[0].position.x, 12);
  EXPECT_EQ(events[0].position.y, 34);
}

// With a 400 ms limit, a 400 ms gap still pairs and a 401 ms gap does not, so the limit is
// inclusive. Gaps of 50, 50 and 50 give click, double, click, double, because each double click
// starts the pairing afresh.
TEST(HostClicks, DoubleClickTable) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> gaps;  // before each Activate after the first
    std::vector<std::vector<Seen>> expected;
  };
  const Case cases[] = {
      {"second within the time is a double click", {150ms}, {kLeftClick, kLeftDouble}},
      {"exactly at the limit still counts", {400ms}, {kLeftClick, kLeftDouble}},
      {"second after the time is a plain click", {401ms}, {kLeftClick, kLeftClick}},
      {"burst of three is one double click", {50ms, 50ms}, {kLeftClick, kLeftDouble, kLeftClick}},
      {"four quick ones are two double clicks",
       {50ms, 50ms, 50ms},
       {kLeftClick, kLeftDouble, kLeftClick, kLeftDouble}},
  };
  for (const auto& c : cases) {
    HostClicks clicks("tray", 400ms);
    auto now = HostClicks::Clock::now();
    std::vector<std::vector<Seen>> got = {seen(clicks.activate(0, 0, now))};
    for (auto gap : c.gaps) {
      now += gap;
      got.push_back(seen(clicks.activate(0, 0, now)));
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Activate at t, a right-button context menu, then activate at t+100ms: the right click neither
// resets the pending left press nor pairs with it.
TEST(HostClicks, OtherButtonsDoNotBreakOrMakeADoubleClick) {
  HostClicks clicks("tray", 400ms);
  auto now = HostClicks::Clock::now();
  (void)clicks.activate(0, 0, now);
  (void)clicks.context_menu(0, 0);
  EXPECT_EQ(seen(clicks.activate(0, 0, now + 100ms)), kLeftDouble);
}

}  // namespace
}  // namespace norvale::status_item
