#include "norvale/picker/panel.h"

#include <imgui_internal.h>

#include "norvale/picker/picker_app.h"
#include "norvale/gui/fonts.h"

namespace norvale::picker {

namespace {

constexpr float kNameSize = 22;
constexpr float kCloseSide = 30;
constexpr float kCloseRounding = 8;
constexpr float kCloseGlyphSize = 14;
constexpr const char* kCloseGlyph = "X";
constexpr float kSpaceAfterHeader = 10;
constexpr float kDividerWidth = 1;
constexpr float kSpaceAfterDivider = 1;
constexpr float kSpaceBeforeHeading = 10;
constexpr float kHeadingSize = 13;
constexpr float kSpaceAfterHeading = 12;
constexpr float kCardMargin = 12;
constexpr float kCardRounding = 10;
constexpr float kCardBorder = 1;
constexpr float kTitleSize = 14;
constexpr float kSpaceInCard = 3;
constexpr float kDescriptionSize = 12;
constexpr float kSpaceBetweenCards = 8;
constexpr float kSpaceAfterCards = 12;
constexpr float kRememberHeight = 32;
constexpr float kRememberRounding = 8;
constexpr float kBoxSide = 16;
constexpr float kBoxInset = 2;
constexpr float kBoxRounding = 4;
constexpr float kUntickedOutline = 1.5f;
constexpr float kTickWidth = 2;
constexpr float kLabelGap = 10;
constexpr float kRememberLabelSize = 13;

// Moves the layout down by exactly `height`, on top of the spacing the last
// widget left (SetCursorPosY also extends the measured content).
void add_space(float height) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + height); }

// A text label: proportional face at `size`, explicit colour, wrapped at the
// right edge of the area it is laid out in.
void label(std::string_view text, float size, Colour colour, float wrap_right) {
  ImGui::PushFont(gui::proportional_font(size));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::PushTextWrapPos(wrap_right - ImGui::GetWindowPos().x);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void paint_text(ImDrawList* draw, std::string_view text, float size, ImVec2 position, Colour colour) {
  draw->AddText(gui::proportional_font(size), size, position, colour.packed(), text.data(),
                text.data() + text.size());
}

ImVec2 text_size(std::string_view text, float size) {
  return gui::proportional_font(size)->CalcTextSizeA(size, FLT_MAX, 0, text.data(),
                                                     text.data() + text.size());
}

struct Interaction {
  bool hovered = false;
  bool clicked = false;
};

// An exactly sized area at the cursor that senses clicks and takes keyboard
// focus. A click is a primary-button release over the area after a press on
// it, or the keyboard's activation while focused (ImGui's default button
// behaviour); other buttons are ignored. Hovered means the pointer is over
// the area: ImGui would also call the focused item hovered, and would forget
// the pointer while the keyboard is in use, but the highlight and the hand
// belong to the pointer; focus shows as ImGui's own focus frame.
Interaction interactive_area(const char* id_text, const ImRect& area) {
  ImGuiID id = ImGui::GetID(id_text);
  ImGui::ItemSize(area.GetSize());
  if (!ImGui::ItemAdd(area, id)) return {};
  Interaction result;
  bool button_hovered = false;
  bool held = false;
  result.clicked = ImGui::ButtonBehavior(area, id, &button_hovered, &held, ImGuiButtonFlags_NoHoveredOnFocus);
  result.hovered = ImGui::IsMouseHoveringRect(area.Min, area.Max, false);
  if (result.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::RenderNavHighlight(area, id);
  return result;
}

ImRect to_window(const ImRect& screen) {
  ImVec2 origin = ImGui::GetWindowPos();
  return ImRect(screen.Min - origin, screen.Max - origin);
}

}  // namespace

void header_title(const PickerTexts& texts, const PickerPalette& palette) {
  label(texts.name_first, kNameSize, palette.text, FLT_MAX);
  ImGui::SameLine();
  label(texts.name_second, kNameSize, palette.accent, FLT_MAX);
}

void close_button(const PickerPalette& palette, bool& close) {
  ImVec2 top_left = ImGui::GetCursorScreenPos();
  ImRect area(top_left, top_left + ImVec2(kCloseSide, kCloseSide));
  Interaction interaction = interactive_area("close", area);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (interaction.hovered)
    draw->AddRectFilled(area.Min, area.Max, palette.hover_fill.packed(), kCloseRounding);
  ImVec2 glyph = text_size(kCloseGlyph, kCloseGlyphSize);
  paint_text(draw, kCloseGlyph, kCloseGlyphSize, area.GetCenter() - glyph * 0.5f,
             interaction.hovered ? palette.text : palette.text_muted);
  if (interaction.clicked) close = true;
}

void header_row(const PickerTexts& texts, const PickerPalette& palette, float width, bool& close) {
  // A row whose items are centred vertically: the title on the left, the
  // close control at the right end.
  ImVec2 row = ImGui::GetCursorScreenPos();
  const float row_height = ImMax(kNameSize, kCloseSide);
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + (row_height - kNameSize) * 0.5f));
  header_title(texts, palette);
  ImGui::SetCursorScreenPos(ImVec2(row.x + width - kCloseSide, row.y + (row_height - kCloseSide) * 0.5f));
  close_button(palette, close);
}

void card_text(const PickerPalette& palette, std::string_view title, std::string_view description) {
  // card_content fixed the width through the item width.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
  label(title, kTitleSize, palette.text, right);
  add_space(kSpaceInCard);
  label(description, kDescriptionSize, palette.text_muted, right);
}

void card_content(const PickerPalette& palette, float width, std::string_view title,
                  std::string_view description) {
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width);
  card_text(palette, title, description);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

PanelResult mode_card(PickerApp& app, float width, int index, std::string_view title,
                      std::string_view description) {
  // Chosen from the state the earlier frames left, before this frame's hover
  // is recorded: the highlight follows the pointer one frame late.
  const bool highlighted = app.hovered_card == index;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImDrawListSplitter layers;
  layers.Split(draw, 2);
  layers.SetCurrentChannel(draw, 1);

  ImVec2 top_left = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(top_left + ImVec2(kCardMargin, kCardMargin));
  card_content(app.palette, width - 2 * kCardMargin, title, description);
  ImRect card(top_left, ImVec2(top_left.x + width, ImGui::GetItemRectMax().y + kCardMargin));

  // The whole frame, texts included, is the card's interaction area.
  ImGui::SetCursorScreenPos(top_left);
  ImGui::PushID(index);
  Interaction interaction = interactive_area("card", card);
  ImGui::PopID();

  layers.SetCurrentChannel(draw, 0);
  const PickerPalette& p = app.palette;
  draw->AddRectFilled(card.Min, card.Max, (highlighted ? p.hover_fill : p.card_fill).packed(), kCardRounding);
  draw->AddRect(card.Min, card.Max, (highlighted ? p.card_hover_border : p.border).packed(), kCardRounding, 0,
                kCardBorder);
  layers.Merge(draw);

  (index == kStandardCard ? app.widgets.standard_card : app.widgets.lite_card) = to_window(card);
  if (interaction.hovered) {
    app.hovered_card = index;
  } else if (app.hovered_card == index) {
    app.hovered_card.reset();
  }
  if (interaction.clicked) return {static_cast<PanelOutcome>(index), app.remember};
  return {};
}

void remember_row(PickerApp& app, float width) {
  ImVec2 top_left = ImGui::GetCursorScreenPos();
  ImRect row(top_left, top_left + ImVec2(width, kRememberHeight));
  Interaction interaction = interactive_area("remember", row);
  app.widgets.remember_row = to_window(row);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const PickerPalette& p = app.palette;
  if (interaction.hovered) draw->AddRectFilled(row.Min, row.Max, p.hover_fill.packed(), kRememberRounding);
  // Flipped before the box is painted, so the box shows the new state at once.
  if (interaction.clicked) app.remember = !app.remember;

  const float centre_y = (row.Min.y + row.Max.y) * 0.5f;
  ImRect box(ImVec2(row.Min.x + kBoxInset, centre_y - kBoxSide / 2),
             ImVec2(row.Min.x + kBoxInset + kBoxSide, centre_y + kBoxSide / 2));
  if (app.remember) {
    draw->AddRectFilled(box.Min, box.Max, p.accent.packed(), kBoxRounding);
    const ImVec2 c = box.GetCenter();
    const float s = kBoxSide;
    const ImVec2 start = c + ImVec2(-0.22f * s, 0.04f * s);
    const ImVec2 corner = c + ImVec2(-0.05f * s, 0.24f * s);
    const ImVec2 end = c + ImVec2(0.28f * s, -0.22f * s);
    draw->AddLine(start, corner, kTickColour.packed(), kTickWidth);
    draw->AddLine(corner, end, kTickColour.packed(), kTickWidth);
  } else {
    draw->AddRect(box.Min, box.Max, p.border.packed(), kBoxRounding, 0, kUntickedOutline);
  }
  // Painted, not laid out: a click on the label is a click on the row under it.
  ImVec2 label_size = text_size(app.texts.remember_label, kRememberLabelSize);
  paint_text(draw, app.texts.remember_label, kRememberLabelSize,
             ImVec2(box.Max.x + kLabelGap, centre_y - label_size.y * 0.5f), p.text);
}

PanelResult panel_body(PickerApp& app, float width) {
  app.widgets = {};
  const PickerTexts& texts = app.texts;
  const float left = ImGui::GetCursorScreenPos().x;
  bool close = false;

  header_row(texts, app.palette, width, close);
  app.widgets.close = to_window(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  add_space(kSpaceAfterHeader);
  {
    // A filled rectangle on whole pixels: a line would be centred on the
    // pixel edge and blend into the two rows it straddles.
    const float y = ImGui::GetCursorScreenPos().y;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(left, y), ImVec2(left + width, y + kDividerWidth),
                                              app.palette.border.packed());
  }
  add_space(kSpaceAfterDivider);
  if (close) return {PanelOutcome::Close, app.remember};

  add_space(kSpaceBeforeHeading);
  label(texts.heading, kHeadingSize, app.palette.text_muted, left + width);

  add_space(kSpaceAfterHeading);
  if (PanelResult r = mode_card(app, width, kStandardCard, texts.standard_title, texts.standard_description);
      r.outcome != PanelOutcome::None) {
    return r;
  }
  add_space(kSpaceBetweenCards);
  if (PanelResult r = mode_card(app, width, kLiteCard, texts.lite_title, texts.lite_description);
      r.outcome != PanelOutcome::None) {
    return r;
  }
  add_space(kSpaceAfterCards);
  remember_row(app, width);
  return {PanelOutcome::None, app.remember};
}

}  // namespace norvale::picker
