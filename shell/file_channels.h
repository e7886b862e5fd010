// The two channels that involve the user's files: text export and recording import.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "channel_args.h"
#include "channel_request.h"
#include "norvale/webview/tasks.h"
#include "norvale/webview_extensions/dialog.h"

namespace norvale::shell {

struct FileFilterSpec {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveTextFileOptions {
  std::string content;
  std::string proposed_name = "export.txt";  // a name in the panel's folder, never a path
  bool reveal = true;
  std::vector<FileFilterSpec> filters;  // never empty once read

  // The content is moved out of `arg`: an export can be hundreds of megabytes.
  static SaveTextFileOptions read(Json* arg);
};

struct OpenLocalRecordingFileOptions {
  std::string locale;
  static OpenLocalRecordingFileOptions read(const Json* arg);
  bool chinese() const;
};

// `defaultFileName` when the object has it (whatever its type), else `defaultPath`.
const Json* default_file_name(const Json* options);
// The texts of an array, in order; other elements skipped.
std::vector<std::string> string_items(const Json& array);

// Gives `chosen` the proposed name's extension when its last component has none.
std::filesystem::path with_proposed_extension(const std::filesystem::path& chosen,
                                              std::string_view proposed_name);

// The panel descriptions.
webview_extensions::FileDialog save_panel(const SaveTextFileOptions& options);
webview_extensions::FileDialog recording_panel(const OpenLocalRecordingFileOptions& options);

webview::Task<ChannelAnswer> save_text_file(ChannelRequest request);
webview::Task<ChannelAnswer> open_local_recording_file(ChannelRequest request);

}  // namespace norvale::shell
