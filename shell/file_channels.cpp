#include "file_channels.h"

#include <exception>

#include "norvale/common/json_text.h"
#include "norvale/common/unicode.h"
#include "pending_imports.h"
#include "recording_file.h"
#include "replay_payload.h"
#include "system_open.h"
#include "user_file.h"
#include "windows.h"

namespace norvale::shell {

namespace {

using webview::Task;

const Json* member(const Json* object, const char* name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

// The extension of a file name: the text after its last ".", unless that "."
// is the name's first character. A name that ends in "." has the empty one.
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Shows a panel from the blocking pool, so the task holds no worker while
// the user decides; any failure to get an answer is a join error.
template <typename ShowPanel>
Task<Result<std::optional<webview_extensions::FileLocation>>> run_panel(ShowPanel show,
                                                                        std::string join_error) {
  try {
    // The pool hands results back through a default-constructed slot, which
    // a Result has not; an optional gives it one.
    // Named, not a temporary: GCC 12 destroys temporaries of a co_await
    // expression twice.
    auto job = [show = std::move(show)]() mutable { return std::optional(show()); };
    auto chosen = co_await webview::spawn_blocking(std::move(job));
    if (!chosen) co_return Error{join_error + "the panel gave no answer"};
    if (!*chosen) co_return Error{join_error + chosen->error()};
    co_return std::move(**chosen);
  } catch (const std::exception& e) {
    co_return Error{join_error + e.what()};
  }
}

ChannelAnswer answer_text(std::string text) { return JsonText{std::move(text)}; }

ChannelAnswer read_fail_answer(std::string_view message) {
  std::string text = R"({"error":"read_fail","message":)";
  append_json_string_literal(text, message);
  text += R"(,"ok":false})";
  return answer_text(std::move(text));
}

}  // namespace

const Json* default_file_name(const Json* options) {
  if (const Json* name = member(options, "defaultFileName")) return name;
  return member(options, "defaultPath");
}

std::vector<std::string> string_items(const Json& array) {
  std::vector<std::string> items;
  if (!array.is_array()) return items;
  for (const Json& element : array)
    if (element.is_string()) items.push_back(element.get<std::string>());
  return items;
}

SaveTextFileOptions SaveTextFileOptions::read(Json* arg) {
  SaveTextFileOptions options;
  if (arg != nullptr && arg->is_object()) {
    if (auto content = arg->find("content"); content != arg->end() && content->is_string())
      options.content = std::move(content->get_ref<std::string&>());
  }
  // Only the name: a path could steer a user who just presses Return out of
  // the folder the panel shows.
  if (const Json* name = default_file_name(arg); name != nullptr && name->is_string())
    options.proposed_name = webview_extensions::file_name_in_folder(name->get_ref<const std::string&>());
  if (const Json* reveal = member(arg, "reveal"); reveal != nullptr && reveal->is_boolean())
    options.reveal = reveal->get<bool>();
  if (const Json* filters = member(arg, "filters"); filters != nullptr && filters->is_array()) {
    for (const Json& spec : *filters) {
      const Json* extensions = member(&spec, "extensions");
      if (extensions == nullptr || !extensions->is_array()) continue;
      auto items = string_items(*extensions);
      if (items.empty()) continue;
      const Json* name = member(&spec, "name");
      options.filters.push_back(
          {name != nullptr && name->is_string() ? name->get<std::string>() : "File", std::move(items)});
    }
  }
  if (options.filters.empty()) options.filters.push_back({"Text", {"txt"}});
  return options;
}

OpenLocalRecordingFileOptions OpenLocalRecordingFileOptions::read(const Json* arg) {
  OpenLocalRecordingFileOptions options;
  if (const Json* locale = member(arg, "locale"); locale != nullptr && locale->is_string())
    options.locale = locale->get<std::string>();
  return options;
}

bool OpenLocalRecordingFileOptions::chinese() const {
  auto equals_ignoring_ascii_case = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  };
  return equals_ignoring_ascii_case(locale, "zh-CN") || equals_ignoring_ascii_case(locale, "zh") ||
         std::string_view(locale).starts_with("zh");
}

std::filesystem::path with_proposed_extension(const std::filesystem::path& chosen,
                                              std::string_view proposed_name) {
  const auto proposed = extension_of(proposed_name);
  if (!proposed || proposed->empty()) return chosen;
  if (extension_of(chosen.filename().native())) return chosen;
  std::filesystem::path fixed = chosen;
  fixed += ".";
  fixed += std::string(*proposed);
  return fixed;
}

webview_extensions::FileDialog save_panel(const SaveTextFileOptions& options) {
  webview_extensions::FileDialog dialog;
  dialog.set_file_name(options.proposed_name);
  for (const auto& filter : options.filters) dialog.add_filter(filter.name, filter.extensions);
  // The panel must ask about the file that gets replaced, not the name typed.
  dialog.set_written_path([proposed = options.proposed_name](const std::filesystem::path& chosen) {
    return with_proposed_extension(chosen, proposed);
  });
  return dialog;
}

webview_extensions::FileDialog recording_panel(const OpenLocalRecordingFileOptions& options) {
  webview_extensions::FileDialog dialog;
  if (options.chinese()) {
    dialog.set_title("打开本地录制").add_filter("JSON 录制", {"json"}).add_filter("所有文件", {"*"});
  } else {
    dialog.set_title("Open local recording")
        .add_filter("JSON recording", {"json"})
        .add_filter("All files", {"*"});
  }
  return dialog;
}

Task<ChannelAnswer> save_text_file(ChannelRequest request) {
  SaveTextFileOptions options = SaveTextFileOptions::read(request.arg());
  auto show = [dialog = save_panel(options)] { return webview_extensions::save_file_blocking(dialog); };
  auto panel = run_panel(std::move(show), "save dialog join error: ");
  auto chosen = co_await std::move(panel);
  if (!chosen) co_return chosen.take_error();
  if (!*chosen) co_return answer_text(R"({"canceled":true})");

  auto path = (*chosen)->to_path();
  if (!path) co_return Error{"invalid save path: " + path.error()};
  const std::filesystem::path target = with_proposed_extension(*path, options.proposed_name);

  // Written whole or not at all: a save that fails part way (a full file
  // system, say) leaves the file it would replace as it was.
  auto written = replace_file_contents(target, options.content);
  if (!written) co_return Error{"failed to write file: " + written.error()};
  if (options.reveal) (void)reveal_file(target);

  std::string text = R"({"canceled":false,"filePath":)";
  append_json_string_literal(text, to_utf8_lossy(target.native()));
  text.push_back('}');
  co_return answer_text(std::move(text));
}

Task<ChannelAnswer> open_local_recording_file(ChannelRequest request) {
  const auto options = OpenLocalRecordingFileOptions::read(request.arg());
  auto show = [dialog = recording_panel(options)] { return webview_extensions::pick_file_blocking(dialog); };
  auto panel = run_panel(std::move(show), "open dialog join error: ");
  auto chosen = co_await std::move(panel);
  if (!chosen) co_return chosen.take_error();
  if (!*chosen) co_return answer_text(R"({"canceled":true,"ok":false})");

  auto path = (*chosen)->to_path();
  if (!path) co_return Error{"invalid open path: " + path.error()};

  RecordingRead read = read_recording_file(*path);
  switch (read.outcome) {
    case RecordingRead::Outcome::read_fail: co_return read_fail_answer(read.message);
    case RecordingRead::Outcome::parse_fail: co_return answer_text(R"({"error":"parse_fail","ok":false})");
    case RecordingRead::Outcome::ok: break;
  }
  auto payload = normalize_replay_payload(std::move(read.json));
  if (!payload) co_return answer_text(R"({"error":"invalid_payload","ok":false})");
  // Refused here, before it is stored and any window moves, rather than by
  // the replay page's take, which would leave that page nothing to show.
  if (const auto characters = taken_import_answer_past_limit(*payload))
    co_return read_fail_answer(webview::answer_too_long_text(*characters));

  const std::string key = store_pending_import(std::move(*payload));
  auto opened = open_replay_window(request.app, import_replay_target(key));
  if (!opened) co_return opened.take_error();
  std::string text = R"({"importKey":)";
  append_json_string_literal(text, key);
  text += R"(,"ok":true})";
  co_return answer_text(std::move(text));
}

}  // namespace norvale::shell
