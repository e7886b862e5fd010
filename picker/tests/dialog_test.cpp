// The dialog driven frame by frame on a headless ImGui context.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

#include "headless_gui.h"
#include "norvale/picker/picker_app.h"

namespace norvale::picker {
namespace {

using test::HeadlessGui;
using test::Input;
using Kind = gui::Frame::Command::Kind;

// True when the last rendered frame painted anything in `colour`.
bool painted(Colour colour) {
  // The data come from the frame most recently rendered by HeadlessGui, or are null if none has
  // been rendered.
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return false;
  for (int list = 0; list < data->CmdListsCount; ++list) {
    for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
      // Packed colours are compared exactly, so a shaded or faded version of the colour does not
      // count. Use painted_in when the same colour appears elsewhere.
      if (vertex.col == colour.packed()) return true;
    }
  }
  return false;
}

// The same, only for vertices inside `area` (in window coordinates).
bool painted_in(Colour colour, const ImRect& area) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return false;
  ImRect around = area;
  // The one-unit margin lets vertices on or just beyond the border count as inside.
  around.Expand(1);
  for (int list = 0; list < data->CmdListsCount; ++list) {
    for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
      if (vertex.col == colour.packed() && around.Contains(vertex.pos)) return true;
    }
  }
  return false;
}

bool painted_nothing() {
  const ImDrawData* data = ImGui::GetDrawData();
  // A frame with no vertices painted nothing at all, as when update returns before laying out the
  // window.
  return !data || data->TotalVtxCount == 0;
}

// The widget must have been laid out in the last frame; an empty optional cannot be dereferenced.
ImVec2 centre(const std::optional<ImRect>& rect) { return rect->GetCenter(); }
// The pointer is placed so far off that no widget can be hovered.
const ImVec2 kOutside{-FLT_MAX, -FLT_MAX};

std::optional<PickerResult> stored(const PickerApp& app) {
  auto slot = app.result->lock();
  // The result is copied out while the slot's lock is held.
  return slot.value();
}

class Dialog : public ::testing::TestWithParam<const PickerTexts*> {
 protected:
  // HeadlessGui and the app share the same texts.
  Dialog() : gui_(*GetParam()), app_(make_shared_result(), *GetParam(), false) {}
  // Lays the dialog out once so that the widgets' places are known.
  void settle() {
    gui_.frame(app_);
    gui_.frame(app_);
  }
  HeadlessGui gui_;
  PickerApp app_;
};

TEST_P(Dialog, FirstFrameShowsNoHighlightAndTheDefaultBoxAndFitsTheHeight) {
  for (bool default_remember : {false, true}) {
    PickerApp app(make_shared_result(), *GetParam(), default_remember);
    // The first frame is given an explicit pointer position.
    gui::Frame first = gui_.frame(app, {ImVec2(200, 150)});
    EXPECT_FALSE(painted(app.palette.hover_fill)) << "no card highlighted, nothing hovered";
    EXPECT_EQ(painted(kTickColour), default_remember);
    EXPECT_EQ(app.remember, default_remember);
    // Nothing is decided on the first frame, so the only command is the first fit to the content's
    // height.
    ASSERT_EQ(first.commands().size(), 1u);
    EXPECT_EQ(first.commands()[0].kind, Kind::InnerSize);
    // 416 is the window's fixed inner width.
    EXPECT_EQ(first.commands()[0].width, 416);
    EXPECT_FLOAT_EQ(first.commands()[0].height, app.last_height);
    EXPECT_FALSE(stored(app).has_value());
    // The window's height follows the content: margins 14 above and below.
    EXPECT_FLOAT_EQ(app.last_height, app.widgets.remember_row->Max.y + 18 + 14);
  }
}

TEST_P(Dialog, CardHighlightLagsThePointerByOneFrameButTheCursorDoesNot) {
  settle();
  const ImVec2 on_standard = centre(app_.widgets.standard_card);

  gui::Frame entering = gui_.frame(app_, {on_standard});
  // hovered_card is already set in this frame, but the highlight colours only follow it in the
  // next one.
  EXPECT_EQ(app_.hovered_card, kStandardCard);
  EXPECT_FALSE(painted(app_.palette.hover_fill)) << "colours change only from the next frame";
  // The hand cursor is set in the same frame the pointer arrives.
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  EXPECT_TRUE(entering.redraw_requested()) << "so the highlight shows while the pointer rests";

  gui::Frame resting = gui_.frame(app_, {on_standard});
  EXPECT_TRUE(painted(app_.palette.hover_fill));
  EXPECT_TRUE(painted_in(app_.palette.card_hover_border, *app_.widgets.standard_card));
  EXPECT_FALSE(painted_in(app_.palette.card_hover_border, *app_.widgets.lite_card));
  // Nothing changed, so no extra redraw is requested.
  EXPECT_FALSE(resting.redraw_requested());

  gui::Frame leaving = gui_.frame(app_, {ImVec2(5, 5)});
  EXPECT_FALSE(app_.hovered_card.has_value());
  // The highlight stays for one frame after the pointer leaves, matching its one-frame lag on
  // arrival.
  EXPECT_TRUE(painted(app_.palette.hover_fill)) << "the highlight lingers one frame";
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  EXPECT_TRUE(leaving.redraw_requested());

  gui_.frame(app_, {ImVec2(5, 5)});
  EXPECT_FALSE(painted(app_.palette.hover_fill));
}

TEST_P(Dialog, MovingStraightBetweenCardsKeepsTheNewCard) {
  settle();
  gui_.frame(app_, {centre(app_.widgets.standard_card)});
  // Going straight from one card to the other in one frame must not leave hovered_card empty.
  gui_.frame(app_, {centre(app_.widgets.lite_card)});
  EXPECT_EQ(app_.hovered_card, kLiteCard);
  gui_.frame(app_, {centre(app_.widgets.standard_card)});
  EXPECT_EQ(app_.hovered_card, kStandardCard);
}

struct CardClick {
  const char* name;
  bool tick_first;
  bool standard;
  PickerResult expected;
};

TEST_P(Dialog, ClickingACardStoresItsModeWithTheBoxAndClosesAfterResizing) {
  const CardClick cases[] = {
      {"standard, unticked", false, true, PickerResult::select("full", false)},
      {"standard, ticked", true, true, PickerResult::select("full", true)},
      {"lite, unticked", false, false, PickerResult::select("light", false)},
      {"lite, ticked", true, false, PickerResult::select("light", true)},
  };
  // Each case starts a fresh app and lays it out with two frames.
  for (const CardClick& c : cases) {
    PickerApp app(make_shared_result(), *GetParam(), false);
    gui_.frame(app);
    gui_.frame(app);
    if (c.tick_first) {
      gui_.click(app, centre(app.widgets.remember_row));
      ASSERT_TRUE(app.remember) << c.name;
    }
    auto& card = c.standard ? app.widgets.standard_card : app.widgets.lite_card;
    gui::Frame clicked = gui_.click(app, centre(card));
    EXPECT_EQ(stored(app), c.expected) << c.name;
    // The frame ends early, so the content is shorter: resize first, then close.
    ASSERT_EQ(clicked.commands().size(), 2u) << c.name;
    EXPECT_EQ(clicked.commands()[0].kind, Kind::InnerSize) << c.name;
    EXPECT_EQ(clicked.commands()[1].kind, Kind::Close) << c.name;
    if (c.standard) {
      // Clicking Standard ends the layout before the Lite card is placed; clicking Lite does lay
      // out the Lite card.
      EXPECT_FALSE(app.widgets.lite_card.has_value()) << c.name << ": the Lite card is not laid out";
    }
    // The remember row comes after both cards, so it is never laid out in a click frame.
    EXPECT_FALSE(app.widgets.remember_row.has_value()) << c.name;

    // In the next frame the slot already holds the choice, so update only sends Close and paints
    // nothing.
    gui::Frame after = gui_.frame(app, {centre(card)});
    EXPECT_TRUE(painted_nothing()) << c.name;
    ASSERT_EQ(after.commands().size(), 1u) << c.name;
    EXPECT_EQ(after.commands()[0].kind, Kind::Close) << c.name;
    EXPECT_EQ(stored(app), c.expected) << c.name;
  }
}

TEST_P(Dialog, ClickingTheTitleOrDescriptionCountsAsClickingTheCard) {
  // 17 below the card's top edge is on the title; 16 above its bottom edge is on the description.
  for (float from_top : {12.0f + 5, -12.0f - 4}) {
    PickerApp app(make_shared_result(), *GetParam(), true);
    gui_.frame(app);
    gui_.frame(app);
    const ImRect card = *app.widgets.lite_card;
    const float y = from_top > 0 ? card.Min.y + from_top : card.Max.y + from_top;
    // 14 in from the card's left edge.
    gui_.click(app, ImVec2(card.Min.x + 14, y));
    EXPECT_EQ(stored(app), PickerResult::select("light", true)) << from_top;
  }
}

TEST_P(Dialog, TheCloseControlStoresExitAndLaysOutOnlyTheHeader) {
  settle();
  // The full height, with both cards laid out, is taken before the click shrinks the content.
  const float full_height = app_.last_height;
  gui::Frame clicked = gui_.click(app_, centre(app_.widgets.close));
  EXPECT_EQ(stored(app_), PickerResult::exit());
  EXPECT_FALSE(app_.widgets.standard_card.has_value());
  ASSERT_EQ(clicked.commands().size(), 2u);
  EXPECT_EQ(clicked.commands()[0].kind, Kind::InnerSize);
  EXPECT_LT(clicked.commands()[0].height, full_height);
  // Header 30, ordinary spacing 4, space 10, divider 1; margins 18 and 14.
  EXPECT_FLOAT_EQ(clicked.commands()[0].height, 30 + 4 + 10 + 1 + 2 * 18 + 28);
  EXPECT_EQ(clicked.commands()[1].kind, Kind::Close);
}

TEST_P(Dialog, TheRememberRowFlipsTheBoxInTheSameFrame) {
  settle();
  EXPECT_FALSE(painted(kTickColour));
  gui_.click(app_, centre(app_.widgets.remember_row));
  EXPECT_TRUE(app_.remember);
  EXPECT_TRUE(painted(kTickColour)) << "the frame of the click shows the tick";
  // A click on the painted label is a click on the row.
  const ImRect row = *app_.widgets.remember_row;
  // 60 in from the row's left edge lands on the label, not the box.
  gui_.click(app_, ImVec2(row.Min.x + 60, row.GetCenter().y));
  EXPECT_FALSE(app_.remember);
  EXPECT_FALSE(painted(kTickColour));
  EXPECT_FALSE(stored(app_).has_value());
}

TEST_P(Dialog, SecondaryButtonClicksChangeNothing) {
  settle();
  for (auto* widget : {&app_.widgets.standard_card, &app_.widgets.lite_card, &app_.widgets.close,
                       &app_.widgets.remember_row}) {
    // The true argument makes this a secondary-button click.
    gui::Frame last = gui_.click(app_, centre(*widget), true);
    EXPECT_FALSE(app_.remember);
    EXPECT_FALSE(stored(app_).has_value());
    for (const auto& command : last.commands()) EXPECT_NE(command.kind, Kind::Close);
  }
}

TEST_P(Dialog, ACloseRequestStoresExitUnlessAChoiceIsStored) {
  settle();
  // This Input requests a close from the host, with the pointer outside.
  gui::Frame requested = gui_.frame(app_, {kOutside, false, false, {}, true});
  EXPECT_EQ(stored(app_), PickerResult::exit());
  EXPECT_TRUE(requested.commands().empty()) << "the request itself closes the window";
  EXPECT_TRUE(painted_nothing());

  PickerApp decided(make_shared_result(), *GetParam(), false);
  store_result(decided.result, PickerResult::select("full", true));
  // A choice already in the slot is kept: the slot check comes before the close request, so update
  // only sends Close.
  gui::Frame again = gui_.frame(decided, {kOutside, false, false, {}, true});
  EXPECT_EQ(stored(decided), PickerResult::select("full", true));
  ASSERT_EQ(again.commands().size(), 1u);
  EXPECT_EQ(again.commands()[0].kind, Kind::Close);
}

TEST_P(Dialog, NothingDecidedStoresNothingAndSendsNoClose) {
  for (int i = 0; i < 4; ++i) {
    // The pointer rests at one point and nothing is clicked, so the only allowed commands are
    // resizes.
    gui::Frame frame = gui_.frame(app_, {ImVec2(100, 100)});
    for (const auto& command : frame.commands()) EXPECT_EQ(command.kind, Kind::InnerSize);
  }
  EXPECT_FALSE(stored(app_).has_value());
}

// Arrow keys move the keyboard focus (the first press lands on the Standard
// card); the space bar activates the focused widget.
struct KeyboardCase {
  const char* name;
  std::vector<ImGuiKey> moves;
  std::optional<PickerResult> expected;
  bool remember_after;
};

TEST_P(Dialog, KeyboardActivationOfAFocusedWidgetCountsAsAClick) {
  const KeyboardCase cases[] = {
      {"close control", {ImGuiKey_DownArrow, ImGuiKey_UpArrow}, PickerResult::exit(), false},
      {"standard card", {ImGuiKey_DownArrow}, PickerResult::select("full", false), false},
      {"lite card", {ImGuiKey_DownArrow, ImGuiKey_DownArrow}, PickerResult::select("light", false), false},
      {"remember row", {ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_DownArrow}, std::nullopt, true},
  };
  // Each case starts a fresh app; the space bar's effect is checked only after all the arrow
  // moves.
  for (const KeyboardCase& c : cases) {
    PickerApp app(make_shared_result(), *GetParam(), false);
    gui_.frame(app);
    gui_.frame(app);
    for (ImGuiKey move : c.moves) gui_.key(app, move);
    EXPECT_FALSE(stored(app).has_value()) << c.name;
    gui_.key(app, ImGuiKey_Space);
    EXPECT_EQ(stored(app), c.expected) << c.name;
    EXPECT_EQ(app.remember, c.remember_after) << c.name;
  }
}

// Keyboard focus keeps ImGui's focus frame only: the hover fill, the sky-blue
// border and the hand stay with the pointer.
struct FocusCase {
  const char* name;
  std::vector<ImGuiKey> moves;      // the first lands on the Standard card
  std::optional<ImVec2> pointer;    // none: outside the window
  std::optional<int> pointer_card;  // the card under the pointer
};

TEST_P(Dialog, KeyboardFocusIsNotPaintedAsPointerHover) {
  const ImVec2 margin{5, 5};  // the transparent margin around the main frame
  const FocusCase cases[] = {
      {"standard focused, pointer outside", {ImGuiKey_DownArrow}, std::nullopt, std::nullopt},
      {"lite focused, pointer outside", {ImGuiKey_DownArrow, ImGuiKey_DownArrow}, std::nullopt, std::nullopt},
      {"remember row focused, pointer on the margin",
       {ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_DownArrow},
       margin,
       std::nullopt},
      {"close focused, pointer on the margin", {ImGuiKey_DownArrow, ImGuiKey_UpArrow}, margin, std::nullopt},
      {"standard focused, pointer resting on lite", {ImGuiKey_DownArrow}, ImVec2(), kLiteCard},
  };
  for (const FocusCase& c : cases) {
    PickerApp app(make_shared_result(), *GetParam(), false);
    gui_.frame(app);
    gui_.frame(app);
    // With no pointer position given, the pointer is placed outside the window.
    ImVec2 pointer = c.pointer.value_or(kOutside);
    if (c.pointer_card)
      pointer = centre(*c.pointer_card == kLiteCard ? app.widgets.lite_card : app.widgets.standard_card);
    // This frame puts the pointer in place before the keys move the focus.
    gui_.frame(app, {pointer});
    for (ImGuiKey move : c.moves) gui_.key(app, move, pointer);
    // Two more frames pass the highlight's one-frame lag before anything is checked.
    gui_.frame(app, {pointer});
    gui_.frame(app, {pointer});
    EXPECT_EQ(app.hovered_card, c.pointer_card) << c.name;
    EXPECT_EQ(painted(app.palette.hover_fill), c.pointer_card.has_value()) << c.name;
    // The accent shares the sky blue: only the cards' own areas count.
    for (int card : {kStandardCard, kLiteCard}) {
      const ImRect area = *(card == kStandardCard ? app.widgets.standard_card : app.widgets.lite_card);
      EXPECT_EQ(painted_in(app.palette.card_hover_border, area), c.pointer_card == card)
          << c.name << " " << card;
    }
    EXPECT_EQ(ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand, c.pointer_card.has_value()) << c.name;
    EXPECT_FALSE(stored(app).has_value()) << c.name;
  }
}

// Every Dialog test runs once with each text set, named English and Chinese.
INSTANTIATE_TEST_SUITE_P(BothLanguages, Dialog, ::testing::Values(&ENGLISH_TEXTS, &CHINESE_TEXTS),
                         [](const auto& info) {
                           return info.param == &ENGLISH_TEXTS ? "English" : "Chinese";
                         });

TEST(FitWindowHeight, ResizesOnlyBeyondHalfAPoint) {
  struct Case {
    float main_frame_height;
    bool resized;
    float last_height_after;
  } cases[] = {
      {331.5f, false, 360.0f},
      {332.5f, false, 360.0f},
      {331.4f, true, 359.4f},
      {332.6f, true, 360.6f},
      {std::numeric_limits<float>::quiet_NaN(), false, 360.0f},
  };
  for (const Case& c : cases) {
    PickerApp app(make_shared_result(), ENGLISH_TEXTS, false);
    gui::Frame frame(false);
    fit_window_height(app, frame, c.main_frame_height);
    EXPECT_FLOAT_EQ(app.last_height, c.last_height_after) << c.main_frame_height;
    ASSERT_EQ(frame.commands().size(), c.resized ? 1u : 0u) << c.main_frame_height;
    if (c.resized) {
      EXPECT_EQ(frame.commands()[0].width, 416);
      // The height is sent unrounded, for example 359.4.
      EXPECT_FLOAT_EQ(frame.commands()[0].height, c.last_height_after) << "used unrounded";
    }
  }
}

TEST(PickerAppHooks, ClearsToFullyTransparent) {
  PickerApp app(make_shared_result(), ENGLISH_TEXTS, false);
  // An all-zero clear colour leaves everything outside the frame and its shadow transparent.
  EXPECT_EQ(app.clear_color(), (std::array<float, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace norvale::picker
