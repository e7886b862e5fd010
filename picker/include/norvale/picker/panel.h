// The content of the dialog's main frame: header, divider, heading, the two
// mode cards and the remember row.
#pragma once

#include <imgui.h>

#include <string_view>

namespace norvale::picker {

struct PickerApp;
struct PickerPalette;
struct PickerTexts;

// A card's index is its outcome value.
enum class PanelOutcome { Lite = 0, Standard = 1, Close = 2, None = 3 };

struct PanelResult {
  PanelOutcome outcome = PanelOutcome::None;
  bool remember = false;  // meaningful with Standard and Lite only
};

inline constexpr int kLiteCard = 0;
inline constexpr int kStandardCard = 1;

// Lays out the panel at the cursor, `width` wide, reading and updating the
// dialog state.
PanelResult panel_body(PickerApp& app, float width);

void header_row(const PickerTexts& texts, const PickerPalette& palette, float width, bool& close);
void header_title(const PickerTexts& texts, const PickerPalette& palette);
void close_button(const PickerPalette& palette, bool& close);
PanelResult mode_card(PickerApp& app, float width, int index, std::string_view title,
                      std::string_view description);
void card_content(const PickerPalette& palette, float width, std::string_view title,
                  std::string_view description);
void card_text(const PickerPalette& palette, std::string_view title, std::string_view description);
void remember_row(PickerApp& app, float width);

}  // namespace norvale::picker
