// File panels answered by a program in place of the user: the seam through
// which tests drive the file channels without typing into GTK's panel.
//
// Only NORVALE_FILE_PANEL_HOST chooses a host (a name on the session bus);
// users never set it, and without it nothing here runs. The host serves
// Show(kind, title, name, folder, filters) -> uri on kPanelHostPath with the
// interface kPanelHostInterface: kind is "save" or "open", name the save
// panel's name field, folder the URI of the folder it opens in ("" for the
// panel's own choice), filters (name, extensions) pairs, and the answer the
// chosen location's URI or "" for a cancel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norvale/common/result.h"
#include "norvale/webview_extensions/dialog.h"

namespace norvale::webview_extensions::detail {

inline constexpr const char* kPanelHostVariable = "NORVALE_FILE_PANEL_HOST";
inline constexpr const char* kPanelHostPath = "/com/norvale/FilePanelHost";
inline constexpr const char* kPanelHostInterface = "com.norvale.FilePanelHost";

// One showing of a panel.
struct PanelQuestion {
  bool saving = false;
  std::string title;
  std::optional<std::string> name;
  std::string folder_uri;
  std::vector<FileFilter> filters;
};

// The chosen location's URI, or nothing when the user cancelled.
using PanelAnswer = Result<std::optional<std::string>>;

// The host's bus name, when one is chosen.
std::optional<std::string> panel_host();

// Main thread only. Asks the host, and runs the main loop until it answers,
// as a modal panel does.
PanelAnswer ask_panel_host(const std::string& host, const PanelQuestion& question);

}  // namespace norvale::webview_extensions::detail
