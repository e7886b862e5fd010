// The dialog's state and its frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>

#include "norvale/picker/panel.h"
#include "norvale/picker/result.h"
#include "norvale/picker/texts.h"
#include "norvale/gui/app.h"

namespace norvale::picker {

struct Colour {
  std::uint8_t r, g, b, a = 255;
  constexpr ImU32 packed() const { return IM_COL32(r, g, b, a); }
};

struct PickerPalette {
  Colour frame_fill;
  Colour card_fill;
  Colour hover_fill;
  Colour border;
  Colour card_hover_border;
  Colour frame_border;
  Colour text;
  Colour text_muted;
  Colour accent;
};

inline constexpr PickerPalette PICKER_PALETTE{
    {0x18, 0x21, 0x34}, {0x1e, 0x29, 0x3b}, {0x25, 0x33, 0x47}, {0x33, 0x41, 0x55}, {0x38, 0xbd, 0xf8},
    {0x2d, 0x3a, 0x4e}, {0xf1, 0xf5, 0xf9}, {0x94, 0xa3, 0xb8}, {0x38, 0xbd, 0xf8},
};
inline constexpr Colour kTickColour{0x0f, 0x17, 0x2a};
inline constexpr Colour kShadowColour{0, 0, 0, 150};

inline constexpr float kWindowWidth = 416;
inline constexpr float kInitialWindowHeight = 360;
inline constexpr float kPanelMargin = 14;
inline constexpr float kContentWidth = 388;
inline constexpr float kFrameMargin = 18;
inline constexpr float kFrameRounding = 12;
inline constexpr float kHeightAllowance = 28;
inline constexpr float kResizeThreshold = 0.5f;

// Where the four interactive widgets were laid out in the latest frame, in
// window coordinates; empty for widgets that frame did not lay out.
struct WidgetRects {
  std::optional<ImRect> close, standard_card, lite_card, remember_row;
};

struct MainFrameResult {
  PanelResult panel;
  float height = 0;  // the main frame's rectangle: content plus its margins
};

struct PickerApp final : gui::App {
  PickerApp(SharedPickerResult result, const PickerTexts& texts, bool default_remember);

  void update(gui::Frame& frame) override;
  std::array<float, 4> clear_color() const override { return {0, 0, 0, 0}; }

  SharedPickerResult result;
  const PickerTexts& texts;
  PickerPalette palette = PICKER_PALETTE;
  std::optional<int> hovered_card;  // kStandardCard, kLiteCard or none
  bool remember;
  float last_height = kInitialWindowHeight;
  WidgetRects widgets;
};

MainFrameResult main_frame(PickerApp& app);

// Sends the inner-size command when the height the content wants differs from
// the last one asked for by more than the threshold.
void fit_window_height(PickerApp& app, gui::Frame& frame, float main_frame_height);

// What a panel outcome stores; nothing for None.
std::optional<PickerResult> result_for(const PanelResult& panel);

}  // namespace norvale::picker
