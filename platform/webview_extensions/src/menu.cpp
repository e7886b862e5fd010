/*
 * Turns menu titles into shown text and gives predefined roles their standard titles and
 * accelerators. menu_display_title strips '&' marks; predefined_display_title uses it for a custom
 * title and otherwise falls back to standard_title.
 */
#include "norvale/webview_extensions/menu.h"

namespace norvale::webview_extensions {

// A single '&' is dropped and "&&" becomes one '&': "&File" becomes "File", and "Fish && Chips"
// becomes "Fish & Chips". A trailing lone '&' is dropped.
std::string menu_display_title(std::string_view title) {
  std::string shown;
  shown.reserve(title.size());
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title[i] != '&') {
      shown += title[i];
    } else if (i + 1 < title.size() && title[i + 1] == '&') {
      shown += '&';
      ++i;
    }
  }
  return shown;
}

std::string_view standard_title(PredefinedRole role) {
  switch (role) {
    case PredefinedRole::cut: return "Cut";
    case PredefinedRole::copy: return "Copy";
    case PredefinedRole::paste: return "Paste";
    case PredefinedRole::select_all: return "Select All";
    case PredefinedRole::undo: return "Undo";
    case PredefinedRole::redo: return "Redo";
    case PredefinedRole::hide: return "Hide";
    case PredefinedRole::hide_others: return "Hide Others";
    case PredefinedRole::show_all: return "Show All";
    case PredefinedRole::quit: return "Quit";
    case PredefinedRole::separator: return "";
  }
  return "";
}

// Show All and the separator have no accelerator. Redo adds Shift to Undo's Control+z, and Hide
// Others adds Alt to Hide's Control+h.
std::optional<Accelerator> standard_accelerator(PredefinedRole role) {
  switch (role) {
    case PredefinedRole::cut: return Accelerator{kModifierControl, "x"};
    case PredefinedRole::copy: return Accelerator{kModifierControl, "c"};
    case PredefinedRole::paste: return Accelerator{kModifierControl, "v"};
    case PredefinedRole::select_all: return Accelerator{kModifierControl, "a"};
    case PredefinedRole::undo: return Accelerator{kModifierControl, "z"};
    case PredefinedRole::redo: return Accelerator{kModifierControl | kModifierShift, "z"};
    case PredefinedRole::hide: return Accelerator{kModifierControl, "h"};
    case PredefinedRole::hide_others: return Accelerator{kModifierControl | kModifierAlt, "h"};
    case PredefinedRole::quit: return Accelerator{kModifierControl, "q"};
    case PredefinedRole::show_all:
    case PredefinedRole::separator: return std::nullopt;
  }
  return std::nullopt;
}

// A custom title is cleaned of '&' marks the same way as other titles; without one, the role's
// standard title is used.
std::string predefined_display_title(const PredefinedItem& item) {
  if (item.title) return menu_display_title(*item.title);
  return std::string(standard_title(item.role));
}

}  // namespace norvale::webview_extensions
