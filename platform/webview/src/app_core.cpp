/*
 * Implements the core shared by App and Window handles: the list of live windows guarded by
 * windows_mutex_, window creation and retirement, and every page message from admission to
 * dispatch. handle_page_message parses a message and asks refusal for admission before reading any
 * arguments. route then tries framework commands, then the extension named by the area, then the
 * application handler, and rejects what none of them takes. Messages sent in parts are kept per
 * token in the window's incoming map, read in order on a strand of the task runtime's workers, and
 * routed back on the main thread only if the same document is still loaded. Run events pass
 * through each extension in order, then through the run handler.
 */
#include "app_core.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <asio/strand.hpp>

#include "norvale/common/fatal.h"
#include "norvale/common/json_text.h"
#include "norvale/event_loop/main_thread.h"
#include "norvale/webview/events.h"
#include "norvale/webview/local_origin.h"
#include "norvale/webview/tasks.h"
#include "norvale/webview/window.h"

namespace norvale::webview::detail {

namespace {

// Returns null for a non-object as well as for a missing key, so callers need no type check of
// their own.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key) {
  auto* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only unsigned integers count: 5 is read, while -1 and 5.5 give nullopt.
std::optional<std::uint64_t> id_member(const nlohmann::json& object, std::string_view key) {
  auto* value = member(object, key);
  if (!value || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

std::optional<double> number_member(const nlohmann::json& object, std::string_view key) {
  auto* value = member(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<bool> bool_member(const nlohmann::json& object, std::string_view key) {
  auto* value = member(object, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// GTK takes sizes as int, and no X11 window is larger than this.
constexpr double kMaxWindowSize = 32767;

// JSON has no literal for NaN or the infinities, so they are spelled out for the error text.
std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  return json_text(value);
}

// A size is a whole number of logical pixels from 1 to kMaxWindowSize:
// anything else would reach the toolkit as an int it cannot represent.
Status check_window_size(std::string_view what, double value) {
  // Example: 800 passes, while 0, 800.5, 40000 and NaN each fail.
  if (std::isfinite(value) && value >= 1 && value <= kMaxWindowSize && value == std::floor(value)) return {};
  return Error{"invalid window " + std::string(what) + ": " + number_text(value) +
               " (a whole number of logical pixels from 1 to 32767)"};
}

// Checked in the order width, height, minimum width, minimum height; only the first failure is
// returned.
Status check_window_sizes(const WindowBuilder::Options& options) {
  if (auto width = check_window_size("width", options.inner_size.width); !width) return width;
  if (auto height = check_window_size("height", options.inner_size.height); !height) return height;
  if (!options.min_inner_size) return {};
  if (auto width = check_window_size("minimum width", options.min_inner_size->width); !width) return width;
  return check_window_size("minimum height", options.min_inner_size->height);
}

}  // namespace

// Each Window returned shares the stored WindowShared, so it sees the window close.
std::optional<Window> AppCore::find_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->label == label) return Window(w);
  }
  return std::nullopt;
}

std::vector<Window> AppCore::all_windows() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<Window> result;
  for (const auto& w : windows_) result.emplace_back(w);
  return result;
}

Result<Window> AppCore::create_window(const WindowBuilder::Options& options) {
  if (!is_valid_window_label(options.label)) {
    return Error{"invalid window label: " + options.label +
                 " (only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed)"};
  }
  // A duplicate label is refused before any size check or native work is done.
  if (find_window(options.label)) {
    return Error{"a window labelled " + options.label + " already exists"};
  }
  // Pages' sizes are any JSON number; this is the one place they are checked.
  if (auto sizes = check_window_sizes(options); !sizes) return sizes.take_error();
  auto shared = std::make_shared<WindowShared>();
  shared->label = options.label;
  // shared_from_this needs the core to be owned by a shared_ptr, which AppBuilder::build arranges.
  shared->app = shared_from_this();
  auto native = backend->create_window(shared, options);
  if (!native) return native.take_error();
  // The backend is attached and the window listed only after the native window exists, so a failed
  // creation leaves no entry for find_window.
  shared->backend = std::move(*native);
  {
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(shared);
  }
  return Window(shared);
}

// Removes the window from the list, then its page listeners and native backend, then raises the
// destroyed event. The exit request comes last and only when no window is left.
void AppCore::window_destroyed(const std::shared_ptr<WindowShared>& window) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    std::erase(windows_, window);
    last = windows_.empty();
  }
  page_listeners_.clear(window->label);
  // Moving the backend out empties shared->backend before the native object is destroyed, so
  // handles reached during that destruction already answer that the window is closed.
  auto native = std::move(window->backend);
  native.reset();
  raise_window_event(window->label, WindowEventKind::destroyed);
  // With no code, request_exit hands handlers an empty code and quits with 0 unless one of them
  // prevents it.
  if (last) request_exit(std::nullopt);
}

// A new document has loaded in the window, so its listeners and partly received messages belong to
// the old page. Raising document makes part reads still running on the workers drop their result
// instead of routing it to the new page.
void AppCore::page_reset(const std::string& label) {
  page_listeners_.clear(label);
  if (auto window = find_window(label)) {
    window->shared()->incoming.clear();
    ++window->shared()->document;
  }
}

// Example: an application command greet from a built-in page is admitted without asking the
// context when app_manifest_present is false, while plugin:event|listen is always checked.
std::optional<std::string> AppCore::refusal(const WindowShared& window, const std::string& command) const {
  // Framework and extension commands are checked from every origin, the
  // application's own from the built-in origin only when a manifest says so.
  if (!split_plugin_command(command) && window.origin.local && !context->app_manifest_present())
    return std::nullopt;
  CommandCall call{command, window.label, window.label, window.origin.view()};
  Admission admission = context->admit(call);
  if (admission.admitted) return std::nullopt;
  // An empty refusal from the context is replaced by the standard text for the command.
  return admission.refusal.empty() ? refusal_text(command) : std::move(admission.refusal);
}

void AppCore::handle_page_message(const std::shared_ptr<WindowShared>& window, std::string_view message,
                                  std::unique_ptr<ReplySink> sink) {
  // Messages in parts start with PageMessagePart::kPrefix and take the separate path through
  // receive_part.
  if (message.starts_with(PageMessagePart::kPrefix)) {
    auto part = parse_page_message_part(message);
    if (!part) sink->deliver(false, "malformed page message");
    else receive_part(window, std::move(*part), std::move(sink));
    return;
  }
  auto parsed = parse_page_message(message);
  if (!parsed) {
    sink->deliver(false, parsed.error());
    return;
  }
  // Nothing about a command is looked at before it is admitted.
  if (auto refused = refusal(*window, parsed->command)) {
    sink->deliver(false, std::move(*refused));
    return;
  }
  auto args = parse_command_arguments(parsed->command, parsed->args_text);
  if (!args) {
    sink->deliver(false, args.error());
    return;
  }
  route(window, parsed->command, std::move(*args), std::move(sink));
}

// The arguments of a message in parts, read on the task runtime's workers one
// part after another while the next parts travel. Each part but the last is
// answered once it has been read, so a page that sends faster than its
// arguments are read waits instead of piling parts up here.
struct IncomingMessage::Reading {
  // Expects at least one length. The first sizes the streaming reader for segment 0, and each
  // later length belongs to one long text.
  explicit Reading(const std::vector<std::uint64_t>& lengths)
      : reader(lengths[0]),
        texts(lengths.size() - 1),
        lengths(lengths),
        strand(asio::make_strand(task_runtime().workers())) {}

  // Segment 0 goes through the streaming reader, which can fail part way. Later segments are raw
  // text appended whole, and they never fail here.
  bool read(std::uint64_t segment, std::string_view text) {
    if (segment == 0) return reader.read(text);
    // Example: a declared length of 8000 reserves 9000 bytes on the first append.
    std::string& long_text = texts[segment - 1];
    // Room for the text in UTF-8 once, with some to spare for characters
    // past U+007F, which take more bytes than their UTF-16 length.
    if (long_text.empty()) long_text.reserve(lengths[segment] + lengths[segment] / 8);
    long_text.append(text);
    return true;
  }
  std::optional<nlohmann::json> finish() {
    auto args = reader.finish();
    // Long texts are put into the parsed arguments only when the reader succeeded.
    if (args && !texts.empty()) put_long_texts(*args, texts);
    return args;
  }

  // On the strand, once the text cannot be the arguments.
  void note_failure() {
    too_deep = reader.nested_too_deep();
    failed = true;
  }

  ArgumentReader reader;
  std::vector<std::string> texts;
  std::vector<std::uint64_t> lengths;
  // Set on the strand, read on the main thread: `too_deep` before `failed`.
  std::atomic<bool> failed{false};
  std::atomic<bool> too_deep{false};
  // Each message has its own strand, so its parts are read one at a time and in order, while parts
  // of different messages may be read at the same time.
  asio::strand<asio::thread_pool::executor_type> strand;
};

void AppCore::receive_part(const std::shared_ptr<WindowShared>& window, PageMessagePart part,
                           std::unique_ptr<ReplySink> sink) {
  auto& incoming = window->incoming;
  std::string_view text = part.text;
  auto found = incoming.find(part.token);
  // The head part must have index 0 and segment 0, must not be the last part, must use a fresh
  // token and must parse as a message. Its admission is checked here, once, for the whole message.
  if (part.index == 0) {
    auto parsed = parse_page_message(part.text);
    if (part.last() || part.segment != 0 || found != incoming.end() || !parsed) {
      sink->deliver(false, "malformed page message");
      return;
    }
    if (auto refused = refusal(*window, parsed->command)) {
      sink->deliver(false, std::move(*refused));
      return;
    }
    // From here on only the head's argument text is read, not the command.
    text = parsed->args_text;
    auto reading = std::make_shared<IncomingMessage::Reading>(part.lengths);
    IncomingMessage message{std::move(parsed->command), part.count, std::move(part.lengths), 1, 0,
                            std::move(reading)};
    found = incoming.emplace(part.token, std::move(message)).first;
  } else if (found == incoming.end() || found->second.next != part.index ||
             found->second.count != part.count || found->second.lengths != part.lengths ||
             part.segment < found->second.segment || found->second.reading->failed) {
    // The whole message ends when a part arrives out of order, changes the count or lengths, moves
    // its segment backwards, or follows a failed reading. Example: after parts 0 and 1, a part
    // with index 3 drops the token. A failed reading answers with its own error text.
    std::string error = "malformed page message";
    if (found != incoming.end()) {
      if (const auto& reading = found->second.reading; reading->failed)
        error = invalid_arguments_text(found->second.command, reading->too_deep);
      incoming.erase(found);
    }
    sink->deliver(false, std::move(error));
    return;
  } else {
    // Accepted: the next index is now expected, and the segment may only stay the same or grow.
    ++found->second.next;
    found->second.segment = part.segment;
  }

  auto reading = found->second.reading;
  std::string piece(text);
  if (!part.last()) {
    // Every part but the last is answered from the strand once it is read: "0" on success, or the
    // invalid-arguments text once the reading has failed, including for parts that arrive after
    // that.
    asio::post(reading->strand, [reading, segment = part.segment, piece = std::move(piece),
                                 sink = std::move(sink), command = found->second.command]() mutable {
      if (reading->failed || !reading->read(segment, piece)) {
        if (!reading->failed) reading->note_failure();
        sink->deliver(false, invalid_arguments_text(command, reading->too_deep));
      } else {
        sink->deliver(true, "0");
      }
    });
    return;
  }
  // The entry leaves the map before the last read is posted, so the token may be reused while that
  // read still runs.
  std::string command = std::move(found->second.command);
  incoming.erase(found);
  // document is captured now so that a navigation before the read ends can be noticed on the main
  // thread.
  asio::post(reading->strand, [self = shared_from_this(), window, document = window->document, reading,
                               segment = part.segment, piece = std::move(piece), command = std::move(command),
                               sink = std::move(sink)]() mutable {
    std::optional<nlohmann::json> args;
    if (!reading->failed && reading->read(segment, piece)) args = reading->finish();
    if (!args && !reading->failed) reading->note_failure();
    // Routing happens on the main thread. too_deep is copied as a plain bool after note_failure
    // has set it on this strand.
    event_loop::post_to_main([self, window, document, command = std::move(command), args = std::move(args),
                              sink = std::move(sink), too_deep = bool(reading->too_deep)]() mutable {
      if (window->document != document || !window->backend) return;  // the page is gone
      if (!args) sink->deliver(false, invalid_arguments_text(command, too_deep));
      else self->route(window, command, std::move(*args), std::move(sink));
    });
  });
}

void AppCore::route(const std::shared_ptr<WindowShared>& window, const std::string& command,
                    nlohmann::json args, std::unique_ptr<ReplySink> sink) {
  auto plugin = split_plugin_command(command);
  // When no handler answers, the Responder rejects as the request is destroyed, so the page's
  // promise still settles.
  CommandRequest request(command, std::move(args), Window(window), Responder(command, std::move(sink)));
  // Plugin commands go to the framework first, then to the extension whose name equals the area;
  // plain commands go only to the application handler.
  if (plugin) {
    if (handle_framework_command(plugin->area, plugin->name, request)) return;
    for (auto& extension : extensions) {
      if (extension.name == plugin->area && extension.on_command && extension.on_command(request)) return;
    }
  } else if (command_handler && command_handler(request)) {
    return;
  }
  // Also reached when the named extension or the handler returns false.
  request.reject(command_not_found_text(request.command()));
}

bool AppCore::handle_framework_command(std::string_view area, std::string_view name,
                                       CommandRequest& request) {
  if (area == "event") {
    // Unknown names in a framework area return false, and route then ends with command not found,
    // because no extension may take these area names.
    if (name != "listen" && name != "unlisten" && name != "emit" && name != "emit_to") return false;
    handle_event_command(name, request);
    return true;
  }
  if (area == "window") {
    static constexpr std::string_view kWindowCommands[] = {
        "close",     "create", "hide",           "is_maximized",    "maximize",  "minimize",
        "set_focus", "show",   "start_dragging", "toggle_maximize", "unmaximize"};
    if (std::find(std::begin(kWindowCommands), std::end(kWindowCommands), name) ==
        std::end(kWindowCommands)) {
      return false;
    }
    handle_window_command(name, request);
    return true;
  }
  if (area == "app" && name == "trellis_version") {
    request.resolve(std::string(kFrameworkVersion));
    return true;
  }
  return false;
}

void AppCore::handle_event_command(std::string_view name, CommandRequest& request) {
  const auto& args = request.args();
  auto event = string_member(args, "event");
  if (!event) {
    request.reject("plugin:event|" + std::string(name) + " needs the text member event");
    return;
  }
  if (!is_valid_event_name(*event)) {
    request.reject(invalid_event_name_text(*event));
    return;
  }
  const std::string& label = request.window().label();
  if (name == "listen") {
    auto handler = id_member(args, "handler");
    if (!handler) {
      request.reject("plugin:event|listen needs the handler number");
      return;
    }
    // Resolves with what page_listeners_.add returns for this window, event and page-side handler
    // number.
    request.resolve(page_listeners_.add(label, *event, *handler));
  } else if (name == "unlisten") {
    auto event_id = id_member(args, "eventId");
    // A missing or non-integer eventId is ignored, and the call still resolves with null.
    if (event_id) page_listeners_.remove(label, *event_id);
    request.resolve(nullptr);
  } else {
    std::optional<std::string> target;
    if (name == "emit_to") {
      auto* target_value = member(args, "target");
      target = target_value ? emit_target_label(*target_value) : std::nullopt;
      if (!target) {
        request.reject("plugin:event|emit_to needs a target label");
        return;
      }
    }
    auto* payload = member(args, "payload");
    // A missing payload is sent as JSON null, and emit_to without a usable target was already
    // refused before anything is delivered.
    deliver_on_main(*event, payload ? json_text(*payload) : "null", target);
    request.resolve(nullptr);
  }
}

void AppCore::handle_window_command(std::string_view name, CommandRequest& request) {
  auto shared = request.window().shared();
  // A closed window refuses the command instead of reaching a null backend.
  if (!shared->backend) {
    request.reject("window " + shared->label + " is closed");
    return;
  }
  WindowBackend& native = *shared->backend;
  if (name == "is_maximized") {
    request.resolve(native.is_maximized());
    return;
  }
  if (name == "create") {
    const auto& args = request.args();
    const nlohmann::json* options = member(args, "options");
    // The options may sit under options or be the arguments object itself.
    if (!options) options = &args;
    WindowBuilder::Options o;
    auto label = string_member(*options, "label");
    if (!label) {
      request.reject("plugin:window|create needs options.label");
      return;
    }
    o.label = *label;
    auto url_text = string_member(*options, "url").value_or(std::string(kLocalOriginPrefix) + "/index.html");
    // Relative addresses are taken against the calling page.
    auto base = url::Url::parse(native.url());
    auto target = url::Url::parse(url_text, base ? &*base : nullptr);
    if (!target) {
      request.reject(target.error());
      return;
    }
    o.url = std::string(target->href());
    o.title = string_member(*options, "title").value_or("");
    // Page sizes are taken as given, because create_window is where they are checked; no minimum
    // size can be set from a page.
    o.inner_size.width = number_member(*options, "width").value_or(800);
    o.inner_size.height = number_member(*options, "height").value_or(600);
    o.resizable = bool_member(*options, "resizable").value_or(true);
    o.decorations = bool_member(*options, "decorations").value_or(true);
    o.visible = bool_member(*options, "visible").value_or(true);
    // Fails for a taken or invalid label as well as for bad sizes, and its error text goes to the
    // page.
    auto created = create_window(o);
    if (!created) {
      request.reject(created.error());
      return;
    }
    request.resolve(nullptr);
    return;
  }
  if (name == "close") {
    // Answer first: the page goes away with its window.
    request.resolve(nullptr);
    native.close();
    return;
  }
  // Each of these acts and then resolves with null; toggle_maximize reads the current state first.
  if (name == "hide") native.hide();
  else if (name == "maximize") native.maximize();
  else if (name == "minimize") native.minimize();
  else if (name == "set_focus") native.set_focus();
  else if (name == "show") native.show();
  else if (name == "start_dragging") native.start_dragging();
  else if (name == "unmaximize") native.unmaximize();
  else if (name == "toggle_maximize") native.is_maximized() ? native.unmaximize() : native.maximize();
  request.resolve(nullptr);
}

Status AppCore::emit(std::string_view event, const nlohmann::json& payload,
                     std::optional<std::string> target_label) {
  // A bad name is refused before the payload is serialised.
  if (!is_valid_event_name(event)) return Error{invalid_event_name_text(event)};
  std::string text = json_text(payload);
  std::string name(event);
  // On the main thread, delivery happens now. From another thread it is posted with the name, text
  // and target moved into the task, and success is returned at once.
  if (event_loop::is_main_thread()) {
    deliver_on_main(name, text, target_label);
  } else {
    auto self = shared_from_this();
    event_loop::post_to_main(
        [self, name = std::move(name), text = std::move(text), target = std::move(target_label)] {
          self->deliver_on_main(name, text, target);
        });
  }
  return {};
}

void AppCore::deliver_on_main(const std::string& event, const std::string& payload_json,
                              const std::optional<std::string>& target_label) {
  for (const auto& [label, targets] : page_listeners_.targets(event, target_label)) {
    auto window = find_window(label);
    if (!window || !window->shared()->backend) continue;
    window->shared()->backend->eval(event_delivery_script(event, targets, payload_json), true);
  }
  // A targeted event reaches pages only; in-process listeners hear only untargeted events.
  if (target_label) return;
  std::vector<std::shared_ptr<App::EventListener>> listeners;
  {
    // Listeners are copied under the lock and called after it is released. A listener may
    // therefore listen or unlisten without deadlocking, and one unlistened during delivery still
    // runs.
    std::lock_guard lock(in_process_mutex_);
    for (const auto& [id, entry] : in_process_) {
      if (entry.first == event) listeners.push_back(entry.second);
    }
  }
  if (listeners.empty()) return;
  // Parsed without exceptions, so text that is not JSON reaches listeners as a discarded value.
  auto payload = nlohmann::json::parse(payload_json, nullptr, false);
  for (const auto& listener : listeners) (*listener)(payload);
}

std::uint64_t AppCore::listen_in_process(std::string event, App::EventListener listener) {
  auto id = next_in_process_id_++;
  std::lock_guard lock(in_process_mutex_);
  // Stored in a shared_ptr so that the copies made in deliver_on_main keep a listener alive if it
  // is removed while running.
  in_process_.emplace(
      id, std::make_pair(std::move(event), std::make_shared<App::EventListener>(std::move(listener))));
  return id;
}

void AppCore::unlisten_in_process(std::uint64_t id) {
  std::lock_guard lock(in_process_mutex_);
  in_process_.erase(id);
}

void AppCore::raise(RunEvent& event) {
  App app(shared_from_this());
  // Extensions see each run event in the order they were added, then the run handler sees it. All
  // of them receive the same event object, so a mark made by one is seen by the later ones.
  for (auto& extension : extensions) {
    if (extension.on_run_event) extension.on_run_event(app, event);
  }
  if (run_handler_) run_handler_(app, event);
}

void AppCore::raise_window_event(const std::string& label, WindowEventKind kind,
                                 std::vector<std::string> urls) {
  RunEvent event(RunEventKind::window_event);
  event.label = label;
  event.window_event = kind;
  event.urls = std::move(urls);
  raise(event);
}

void AppCore::request_exit(std::optional<int> code) {
  if (!event_loop::is_main_thread()) {
    auto self = shared_from_this();
    // Retried on the main thread, where handlers run and the loop is quit.
    event_loop::post_to_main([self, code] { self->request_exit(code); });
    return;
  }
  RunEvent event(RunEventKind::exit_requested);
  event.exit_code = code;
  raise(event);
  // A handler that prevented the exit keeps the loop running; an empty code quits with 0.
  if (!event.exit_prevented()) backend->quit_loop(code.value_or(0));
}

void AppCore::add_menu_listener(App::MenuEventListener listener) {
  menu_listeners_.push_back(std::move(listener));
}

void AppCore::dispatch_menu_event(const std::string& menu_id) {
  App app(shared_from_this());
  // A listener may add another listener; the copy keeps this pass stable.
  auto listeners = menu_listeners_;
  for (auto& listener : listeners) listener(app, menu_id);
  // Menu listeners have all run before the menu_event run event is raised.
  RunEvent event(RunEventKind::menu_event);
  event.menu_id = menu_id;
  raise(event);
}

void AppCore::start() {
  // Extension setups run in the order they were added, then the application's hook runs, and ready
  // is raised only after all of them succeed.
  App app(shared_from_this());
  // A setup that fails stops the application before it ever ran.
  for (auto& extension : extensions) {
    if (!extension.setup) continue;
    Status status = extension.setup(app);
    if (!status) exit_with_message("Failed to setup app: " + status.error(), kCannotStartStatus);
  }
  if (setup_hook) {
    Status status = setup_hook(app);
    if (!status) exit_with_message("Failed to setup app: " + status.error(), kCannotStartStatus);
  }
  RunEvent ready(RunEventKind::ready);
  raise(ready);
}

}  // namespace norvale::webview::detail
