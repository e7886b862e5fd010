// The native-dialog service (extension "dialog"): file panels.
//
// A panel is modal over the application's active window and runs on the main
// thread; the blocking calls may be made from any thread and wait for the
// user's choice (a worker waits while the main thread shows the panel).
// Tests answer the panels in the user's place through a panel host
// (src/panel_host.h), which only NORVALE_FILE_PANEL_HOST chooses.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/result.h"

namespace norvale::webview_extensions {

inline constexpr std::string_view kDialogExtensionName = "dialog";

struct FileFilter {
  std::string name;
  // Extensions without the dot, as written; "*" stands for every file.
  std::vector<std::string> extensions;
};

// The name a save panel proposes for `proposed`: the text after its last
// "/", so that the name field never leads out of the folder the panel shows
// (GTK's panel reads a name that holds "/" as a path from that folder). "."
// and "..", which name folders, give the empty name.
std::string file_name_in_folder(std::string_view proposed);

// What a panel shows. An empty description has no title, no proposed name and
// no filters (every file is offered).
struct FileDialog {
  using WrittenPath = std::function<std::filesystem::path(const std::filesystem::path& chosen)>;

  std::optional<std::string> title;
  // The save panel's name field; the panel shows only its file_name_in_folder.
  std::optional<std::string> proposed_name;
  std::vector<FileFilter> filters;  // offered in this order
  // For a save panel whose caller does not always write the chosen path (it
  // gives a bare name an extension, say): the path it writes. The panel asks
  // before that file is replaced, as it asks for the chosen one.
  WrittenPath written_path;

  FileDialog& set_title(std::string text) {
    title = std::move(text);
    return *this;
  }
  FileDialog& set_file_name(std::string name) {
    proposed_name = std::move(name);
    return *this;
  }
  FileDialog& add_filter(std::string name, std::vector<std::string> extensions) {
    filters.push_back({std::move(name), std::move(extensions)});
    return *this;
  }
  FileDialog& set_written_path(WrittenPath rule) {
    written_path = std::move(rule);
    return *this;
  }
};

// Where the user's choice lies, as a URI (a portal may answer one that is no
// local file).
struct FileLocation {
  std::string uri;
  // The file-system path of the location, or why it has none.
  Result<std::filesystem::path> to_path() const;
};

// The save panel: the chosen location, or nothing when the user cancelled.
// Declining to replace a file takes the user back to the panel. An error says
// that the panel could not be shown.
Result<std::optional<FileLocation>> save_file_blocking(const FileDialog& dialog);

// The open panel for one existing file, likewise.
Result<std::optional<FileLocation>> pick_file_blocking(const FileDialog& dialog);

// Standard titles of the panels when the description has none.
inline constexpr std::string_view kSavePanelTitle = "Save File";
inline constexpr std::string_view kOpenPanelTitle = "Open File";

}  // namespace norvale::webview_extensions
