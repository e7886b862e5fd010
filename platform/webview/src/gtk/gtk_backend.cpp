// GTK 3 + WebKitGTK backend: the application and its loop, the built-in page
// scheme, windows with one webview each, and the native end of the command
// bridge. GTK and WebKit are called on the main thread only: everything here
// runs there, except ScriptReplySink::deliver, which a command's answer may
// reach from any thread and which hands the reply over to the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../answer_pieces.h"
#include "../ascii_json.h"
#include "../backend.h"
#include "display_scale.h"
#include "norvale/common/embedded_file.h"
#include "norvale/common/io.h"
#include "norvale/common/json_text.h"
#include "norvale/event_loop/main_thread.h"
#include "norvale/glib/handles.h"
#include "resize_border.h"
#include "x11_time.h"
#include "norvale/webview/local_origin.h"
#include "norvale/webview/native.h"
#include "norvale/webview/page_api.h"

NORVALE_EMBEDDED_FILE(norvale_webview_relay_js);

namespace norvale::glib {
template <>
struct Free<WebKitScriptMessageReply> {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
template <>
struct Free<GdkEvent> {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
template <>
struct Free<WebKitUserScript> {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
}  // namespace norvale::glib

namespace norvale::webview::detail {

namespace {

// The script world that holds the message handler and the relay; pages and
// frames never run in it.
constexpr const char* kWorld = "trellis";
constexpr const char* kHandlerName = "trellis";
// Begins every reply of ours; a rejection whose message does not is WebKit's.
constexpr char kReplyMark = '=';
// Begins a reply that is an error text; no JSON text or piece header begins so.
constexpr char kErrorMark = '!';

std::string_view relay_script() {
  return {reinterpret_cast<const char*>(norvale_webview_relay_js), norvale_webview_relay_js_size};
}

// Whether `uri` has the built-in pages' scheme, whatever its host.
bool is_local_scheme(std::string_view uri) {
  return uri.size() > kLocalScheme.size() && uri[kLocalScheme.size()] == ':' &&
         g_ascii_strncasecmp(uri.data(), kLocalScheme.data(), kLocalScheme.size()) == 0;
}

// Closes the modal windows that stand over `window` (and those over them
// first), as their close buttons would; true when there were any.
bool close_modal_dialogs_over(GtkWindow* window) {
  std::vector<glib::Object<GtkWindow>> dialogs;
  glib::Owned<GList> toplevels(gtk_window_list_toplevels());
  for (GList* item = toplevels.get(); item != nullptr; item = item->next) {
    auto* other = GTK_WINDOW(item->data);
    if (other != window && gtk_window_get_transient_for(other) == window && gtk_window_get_modal(other) &&
        gtk_widget_get_visible(GTK_WIDGET(other))) {
      dialogs.push_back(glib::Object<GtkWindow>::retain(other));
    }
  }
  for (const auto& dialog : dialogs) {
    close_modal_dialogs_over(dialog.get());
    gtk_window_close(dialog.get());
  }
  return !dialogs.empty();
}

const char* mime_type_of(std::string_view path) {
  struct Entry {
    std::string_view suffix;
    const char* type;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},  {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},   {".json", "application/json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},  {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},  {".webp", "image/webp"},
      {".ico", "image/x-icon"},      {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  for (const auto& entry : kTypes) {
    if (path.size() >= entry.suffix.size() &&
        path.substr(path.size() - entry.suffix.size()) == entry.suffix) {
      return entry.type;
    }
  }
  return "application/octet-stream";
}

// Answers one page command through WebKit's reply object, always as a text
// given as WebKit's error message, which the relay reads as the reply when it
// begins with kReplyMark; never as a JavaScript value. WebKit serialises a
// reply value in the one JavaScript context it keeps for page messages, not
// in the value's own, and replaces that context once ten seconds went by
// without a message or reply. A value made in the context its message came
// in and given later than that (a file panel left open, a long read) had its
// text entered into the new context's table of texts, which kept it after the
// old context freed it: the next reply of the same text met a freed string.
// A text needs no context, and crosses as fast.
class ScriptReplySink final : public ReplySink {
 public:
  using Reply = glib::Owned<WebKitScriptMessageReply>;

  ScriptReplySink(WebKitScriptMessageReply* reply, std::weak_ptr<AnswerPieces> pieces)
      : ScriptReplySink(Reply(webkit_script_message_reply_ref(reply)), std::move(pieces)) {}
  ScriptReplySink(Reply reply, std::weak_ptr<AnswerPieces> pieces)
      : reply_(std::move(reply)), pieces_(std::move(pieces)) {}

  void deliver(bool ok, std::string text) override {
    if (event_loop::is_main_thread()) {
      answer(ok, std::move(text));
      return;
    }
    event_loop::post_to_main(
        [reply = std::move(reply_), pieces = std::move(pieces_), ok, text = std::move(text)]() mutable {
          ScriptReplySink sink(std::move(reply), std::move(pieces));
          sink.answer(ok, std::move(text));
        });
  }

  // A piece of a big answer, as the relay reads it.
  void reply_piece(std::string_view piece) { reply_text(piece); }
  // Without the mark, so the relay takes it for a failed pull.
  void refuse_pull(const char* text) {
    if (!reply_) return;
    webkit_script_message_reply_return_error_message(reply_.get(), text);
    reply_.reset();
  }

 private:
  void answer(bool ok, std::string text) {
    if (!reply_) return;
    if (!ok) {
      // As a JSON string literal: the text may hold U+0000, at which the C
      // string WebKit takes would end.
      std::string reply(1, kErrorMark);
      append_ascii_json(reply, json_string_literal(text));
      reply_text(reply);
      return;
    }
    // Text, parsed by the page: far faster than a structured value for big
    // answers; ASCII, so WebKit keeps it one byte a character; and a big one
    // in pieces the relay pulls.
    auto pieces = pieces_.lock();
    if (pieces && text.size() > AnswerPieces::kPieceBytes) {
      // The page joins the pieces into one string, which JavaScriptCore
      // cannot make longer than its limit: it would end the page's call with
      // no answer.
      if (const auto length = answer_past_limit(text)) {
        answer(false, answer_too_long_text(*length));
        return;
      }
      text = pieces->keep(std::move(text));
    } else {
      escape_non_ascii_json(text);
    }
    reply_text(text);
  }

  // `text` is ASCII without U+0000 (JSON text with its non-ASCII escaped, a
  // piece header, a piece), as the C string in UTF-8 that WebKit takes.
  void reply_text(std::string_view text) {
    if (!reply_) return;
    std::string message;
    message.reserve(text.size() + 1);
    message.push_back(kReplyMark);
    message.append(text);
    webkit_script_message_reply_return_error_message(reply_.get(), message.c_str());
    reply_.reset();
  }

  Reply reply_;
  std::weak_ptr<AnswerPieces> pieces_;
};

class GtkAppBackend;

class GtkWindowBackend final : public WindowBackend {
 public:
  GtkWindowBackend(GtkAppBackend& app, const std::shared_ptr<WindowShared>& shared,
                   const WindowBuilder::Options& options);
  ~GtkWindowBackend() override;

  void show() override { gtk_widget_show(GTK_WIDGET(window_)); }
  void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
  void set_focus() override {
    gtk_window_present_with_time(window_, server_time_of(gtk_widget_get_window(GTK_WIDGET(window_))));
  }
  void minimize() override { gtk_window_iconify(window_); }
  void unminimize() override { gtk_window_deiconify(window_); }
  void maximize() override { gtk_window_maximize(window_); }
  void unmaximize() override { gtk_window_unmaximize(window_); }
  bool is_maximized() override { return gtk_window_is_maximized(window_); }
  bool is_minimized() override {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
  }
  bool is_visible() override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  void close() override {
    // Closing destroys this object; let the caller return first.
    close_later(window_, /*dialogs_closed=*/false);
  }
  void start_dragging() override {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
  }
  void eval(const std::string& script, bool framework_world) override {
    webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()),
                                        framework_world ? kWorld : nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  std::string url() override {
    const char* uri = webkit_web_view_get_uri(webview_);
    return uri ? uri : "";
  }

  GtkWindow* window() const { return window_; }
  WebKitWebView* webview() const { return webview_; }
  // A load of this window's own (not a page's).
  void load_own(const std::string& url);

 private:
  void take_current_origin();
  static void close_later(GtkWindow* window, bool dialogs_closed);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_uri_changed(GObject*, GParamSpec*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_web_process_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason,
                                            gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer self);

  std::weak_ptr<WindowShared> shared_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  glib::Object<WebKitUserContentManager> content_;
  gulong message_handler_id_ = 0;
  std::shared_ptr<AnswerPieces> answer_pieces_ = std::make_shared<AnswerPieces>();
  bool destroyed_ = false;
  // The origin of the document shown, and whether a navigation away from it
  // has started but not committed yet.
  PageOriginInfo shown_origin_;
  bool provisional_ = false;
  // A load of the built-in origin that this window started itself, until the
  // webview decides on it: the one way a page of that origin comes to be shown.
  std::optional<std::string> own_local_load_;
};

class GtkAppBackend final : public AppBackend {
 public:
  explicit GtkAppBackend(const std::shared_ptr<AppCore>& core) : core_(core) {}

  Status init();

  Result<std::unique_ptr<WindowBackend>> create_window(const std::shared_ptr<WindowShared>& shared,
                                                       const WindowBuilder::Options& options) override {
    return std::unique_ptr<WindowBackend>(std::make_unique<GtkWindowBackend>(*this, shared, options));
  }

  int run_loop() override {
    int status = g_application_run(G_APPLICATION(application_.get()), 0, nullptr);
    return quit_requested_ ? exit_code_ : status;
  }

  void quit_loop(int code) override {
    exit_code_ = code;
    quit_requested_ = true;
    g_application_quit(G_APPLICATION(application_.get()));
  }

  void* native_application() override { return application_.get(); }

  std::shared_ptr<AppCore> core() const { return core_.lock(); }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  GtkApplication* application() const { return application_.get(); }
  const std::vector<glib::Owned<WebKitUserScript>>& page_scripts() const { return page_scripts_; }

  // Has `window` load `url` once the service workers of earlier runs are gone.
  void load_after_old_workers(GtkWindowBackend& backend, const std::shared_ptr<WindowShared>& window,
                              std::string url);

 private:
  static void on_activate(GApplication*, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static void on_old_workers_removed(GObject* manager, GAsyncResult* result, gpointer self);
  std::string label_of(WebKitWebView* webview) const;
  void serve(WebKitURISchemeRequest* request);
  void install_loop_idle();

  std::weak_ptr<AppCore> core_;
  glib::Object<GtkApplication> application_;
  glib::Object<WebKitWebContext> web_context_;
  // The relay, the global page API scripts and the extensions' scripts, in
  // the order every webview gets them.
  std::vector<glib::Owned<WebKitUserScript>> page_scripts_;
  enum class OldWorkers { present, being_removed, removed } old_workers_ = OldWorkers::present;
  std::vector<std::pair<std::weak_ptr<WindowShared>, std::string>> loads_waiting_;
  bool quit_requested_ = false;
  int exit_code_ = 0;
};

// ---- the application ----

Status GtkAppBackend::init() {
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open a display for GTK"};
  follow_display_dpi();
  auto core = core_.lock();
  const ApplicationContext& context = *core->context;

  std::string identifier(context.app_identifier());
  // Uniqueness is the single-instance extension's business, not GApplication's.
  application_ = glib::Object<GtkApplication>::adopt(
      gtk_application_new(g_application_id_is_valid(identifier.c_str()) ? identifier.c_str() : nullptr,
                          G_APPLICATION_NON_UNIQUE));
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);

  // Website data (storage, cache) lives under the application's identifier.
  std::string folder = identifier.empty() ? std::string("trellis-app") : identifier;
  glib::Owned<gchar> data_dir(g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr));
  glib::Owned<gchar> cache_dir(g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr));
  auto data_manager = glib::Object<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  web_context_ = glib::Object<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(), nullptr)));
  g_signal_connect(web_context_.get(), "download-started", G_CALLBACK(on_download_started), this);
  std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(), on_scheme_request, this,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(web_context_.get()), scheme.c_str());

  auto add_script = [this](std::string_view source, const char* world) {
    std::string text(source);
    page_scripts_.emplace_back(
        world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                 nullptr)
              : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  };
  add_script(relay_script(), kWorld);
  if (context.global_page_api()) {
    for (std::string_view script : context.global_api_scripts()) add_script(script, nullptr);
  }
  for (const auto& extension : core->extensions) {
    if (!extension.page_script.empty()) add_script(extension.page_script, nullptr);
  }

  const RgbaIcon& icon = context.window_icon();
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    glib::Owned<GBytes> bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf = glib::Object<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    gtk_window_set_default_icon(pixbuf.get());
  }
  return {};
}

// A non-unique application is activated once, by g_application_run.
void GtkAppBackend::on_activate(GApplication* application, gpointer self_ptr) {
  auto* self = static_cast<GtkAppBackend*>(self_ptr);
  // The application lives until an exit request goes through, not until its
  // last window is gone: the run-event callback decides.
  g_application_hold(application);
  self->install_loop_idle();
  if (auto core = self->core()) core->start();
}

// A source that is ready after every wake-up of the loop; at low priority it
// runs only in passes where no other source was ready, so it never keeps the
// loop awake by itself.
void GtkAppBackend::install_loop_idle() {
  struct IdleSource {
    GSource source;
    GtkAppBackend* backend;
  };
  static GSourceFuncs funcs = {[](GSource*, gint* timeout) -> gboolean {
                                 *timeout = -1;
                                 return FALSE;
                               },
                               [](GSource*) -> gboolean { return TRUE; },
                               [](GSource* source, GSourceFunc, gpointer) -> gboolean {
                                 auto* idle = reinterpret_cast<IdleSource*>(source);
                                 if (auto core = idle->backend->core()) {
                                   RunEvent event(RunEventKind::loop_idle);
                                   core->raise(event);
                                 }
                                 return G_SOURCE_CONTINUE;
                               },
                               nullptr,
                               nullptr,
                               nullptr};
  glib::Owned<GSource> source(g_source_new(&funcs, sizeof(IdleSource)));
  reinterpret_cast<IdleSource*>(source.get())->backend = this;
  g_source_set_priority(source.get(), G_PRIORITY_LOW);
  g_source_attach(source.get(), nullptr);
}

// A service worker registered in one run answers the next run's navigations
// of its origin before any page of that origin runs, so a worker left by any
// page that once ran on the core's port (another program's, or whatever held
// the port while the core was down) would show its own page, with the bridge,
// in place of the core's. No registration outlives a run: the first page
// loads once they are removed (which costs no time of its own: it starts the
// network process that the page needs next). Storage and the caches stay.
void GtkAppBackend::load_after_old_workers(GtkWindowBackend& backend,
                                           const std::shared_ptr<WindowShared>& window, std::string url) {
  if (old_workers_ == OldWorkers::removed) {
    backend.load_own(url);
    return;
  }
  loads_waiting_.emplace_back(window, std::move(url));
  if (old_workers_ == OldWorkers::being_removed) return;
  // WebKit can remove them only once a web view of the context exists.
  old_workers_ = OldWorkers::being_removed;
  webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(web_context_.get()),
                                    WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, 0, nullptr,
                                    on_old_workers_removed, this);
}

void GtkAppBackend::on_old_workers_removed(GObject* manager, GAsyncResult* result, gpointer self_ptr) {
  auto* self = static_cast<GtkAppBackend*>(self_ptr);
  glib::ErrorSlot error;
  if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, error.out()))
    log_line("cannot remove the service workers of earlier runs: " + error.message());
  self->old_workers_ = OldWorkers::removed;
  for (auto& [weak, url] : std::exchange(self->loads_waiting_, {})) {
    auto window = weak.lock();
    if (!window) continue;
    if (auto* backend = dynamic_cast<GtkWindowBackend*>(window->backend.get())) backend->load_own(url);
  }
}

// A page's one road to a file is the save panel. Whatever starts a download
// (a navigation to an attachment, a link with `download`, a frame), WebKit
// would otherwise write it into the download folder unasked, replacing or
// removing the user's file of that name: it is cancelled before a
// destination is chosen, so not a byte is written.
void GtkAppBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self_ptr) {
  auto* self = static_cast<GtkAppBackend*>(self_ptr);
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* download, gchar*, gpointer) -> gboolean {
                     webkit_download_cancel(download);
                     return TRUE;
                   }),
                   nullptr);
  webkit_download_cancel(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto parsed = url::Url::parse(uri ? uri : "");
  const std::string origin = parsed ? parsed->origin() : "null";
  const std::string label = self->label_of(webkit_download_get_web_view(download));
  log_line((label.empty() ? std::string("a page") : "window " + label) + ": cancelled a download from " +
           origin + " (downloads are not saved)");
}

std::string GtkAppBackend::label_of(WebKitWebView* webview) const {
  auto core = this->core();
  if (!core || !webview) return {};
  for (const Window& window : core->all_windows()) {
    if (native_webview(window) == webview) return window.label();
  }
  return {};
}

void GtkAppBackend::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkAppBackend*>(self)->serve(request);
}

void GtkAppBackend::serve(WebKitURISchemeRequest* request) {
  auto fail = [request](const std::string& text) {
    glib::Owned<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto origin = page_origin_of(uri ? uri : "");
  auto core = this->core();
  if (!origin.local || !core) {
    fail(std::string("not a page of this application: ") + (uri ? uri : ""));
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path && *raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";
  auto bytes = core->context->asset(path);
  if (!bytes) {
    fail("no built-in page " + path);
    return;
  }
  auto* body = new std::string(std::move(*bytes));
  glib::Owned<GBytes> data(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  auto stream = glib::Object<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(data.get()));
  auto response = glib::Object<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(data.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), mime_type_of(path));
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- windows ----

GtkWindowBackend::GtkWindowBackend(GtkAppBackend& app, const std::shared_ptr<WindowShared>& shared,
                                   const WindowBuilder::Options& options)
    : shared_(shared), label_(shared->label) {
  content_ = glib::Object<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kHandlerName,
                                                                         kWorld);
  message_handler_id_ = g_signal_connect(content_.get(), "script-message-with-reply-received::trellis",
                                         G_CALLBACK(on_message), this);
  for (const auto& script : app.page_scripts())
    webkit_user_content_manager_add_script(content_.get(), script.get());
  for (const auto& source : options.initialization_scripts) {
    glib::Owned<WebKitUserScript> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }

  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                          "user-content-manager", content_.get(), nullptr));
  window_ = GTK_WINDOW(gtk_application_window_new(app.application()));
  gtk_window_set_title(window_, options.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(options.inner_size.width),
                              static_cast<int>(options.inner_size.height));
  // The minimum belongs to the page, not the window: a menu bar the window
  // may gain comes on top of it, and GTK tells the window manager the sum.
  if (options.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(webview_), static_cast<int>(options.min_inner_size->width),
                                static_cast<int>(options.min_inner_size->height));
  }
  gtk_window_set_resizable(window_, options.resizable);
  gtk_window_set_decorated(window_, options.decorations);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
  // Without decorations the window manager draws no frame to resize by.
  if (options.resizable && !options.decorations) add_resize_border(window_, webview_, kWorld);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(webview_, "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  if (options.drag_drop_handler) {
    // Files dropped on the webview go to the application, not to the page.
    g_signal_connect(webview_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(webview_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  }

  shown_origin_ = page_origin_of(options.url);
  shared->origin = shown_origin_;
  app.load_after_old_workers(*this, shared, options.url);
  gtk_widget_show(GTK_WIDGET(webview_));
  if (options.visible) gtk_widget_show(GTK_WIDGET(window_));
}

GtkWindowBackend::~GtkWindowBackend() {
  if (message_handler_id_) g_signal_handler_disconnect(content_.get(), message_handler_id_);
  if (!destroyed_ && window_) {
    destroyed_ = true;
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(webview_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

gboolean GtkWindowBackend::on_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<GtkWindowBackend*>(self_ptr);
  auto shared = self->shared_.lock();
  if (!shared || !shared->app) return FALSE;
  auto sink = std::make_unique<ScriptReplySink>(reply, self->answer_pieces_);
  if (!jsc_value_is_string(value)) {
    sink->deliver(false, "malformed page message");
    return TRUE;
  }
  glib::Owned<gchar> text(jsc_value_to_string(value));
  const std::string_view message = text ? std::string_view(text.get()) : std::string_view();
  // Pulls read what this document was already answered: not commands.
  if (message.starts_with(AnswerPieces::kPull)) {
    if (auto piece = self->answer_pieces_->piece(message)) sink->reply_piece(*piece);
    else sink->refuse_pull("no such answer");
    return TRUE;
  }
  shared->app->handle_page_message(shared, message, std::move(sink));
  return TRUE;
}

void GtkWindowBackend::load_own(const std::string& url) {
  if (is_local_scheme(url)) own_local_load_ = url;
  webkit_web_view_load_uri(webview_, url.c_str());
}

// The built-in origin is granted every command, so only this window's own
// loads may show it, and the pages of that origin themselves; a navigation to
// it that any other page starts, in the window or in a frame, goes nowhere.
gboolean GtkWindowBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self_ptr) {
  auto* self = static_cast<GtkWindowBackend*>(self_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !is_local_scheme(uri)) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (self->own_local_load_ == std::string_view(uri)) {
      self->own_local_load_.reset();
      return FALSE;
    }
    if (self->shown_origin_.local && page_origin_of(uri).local) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The origin that commands are checked against is that of the document that
// is shown. While a navigation is still provisional the webview already
// reports the address it is going to, but the old document is still the one
// that runs (and may send commands): so a new address counts from the commit
// on, and same-document changes (history API, fragment) count when they come.
void GtkWindowBackend::take_current_origin() {
  const char* uri = webkit_web_view_get_uri(webview_);
  shown_origin_ = page_origin_of(uri ? uri : "");
  if (auto shared = shared_.lock()) shared->origin = shown_origin_;
}

void GtkWindowBackend::on_uri_changed(GObject*, GParamSpec*, gpointer self_ptr) {
  auto* self = static_cast<GtkWindowBackend*>(self_ptr);
  if (!self->provisional_) self->take_current_origin();
}

void GtkWindowBackend::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<GtkWindowBackend*>(self_ptr);
  auto shared = self->shared_.lock();
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->provisional_ = true;
      // The address may have changed just before the load started.
      if (shared) shared->origin = self->shown_origin_;
      break;
    case WEBKIT_LOAD_REDIRECTED: break;
    case WEBKIT_LOAD_COMMITTED:
      self->provisional_ = false;
      self->answer_pieces_->clear();
      self->take_current_origin();
      if (shared && shared->app) shared->app->page_reset(self->label_);
      break;
    case WEBKIT_LOAD_FINISHED:
      self->provisional_ = false;
      self->take_current_origin();
      break;
  }
}

gboolean GtkWindowBackend::on_web_process_terminated(WebKitWebView* webview,
                                                     WebKitWebProcessTerminationReason reason,
                                                     gpointer self_ptr) {
  auto* self = static_cast<GtkWindowBackend*>(self_ptr);
  // A process killed from outside counts as crashed: WebKit cannot tell them apart.
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was killed"
                                                                       : "crashed";
  // The page's state is lost with it: without this line nobody could tell why.
  log_line("window " + self->label_ + ": the web process of its page " + why + "; loading the page again");
  // A crashed page comes back with its scripts instead of staying blank.
  webkit_web_view_reload(webview);
  return FALSE;
}

// A close by the framework is the close button's, with two differences. The
// window's own modal dialogs (a file panel, a question) are closed first, as
// the user would close them, so that each is answered as cancelled and none is
// left over a window that is gone. And the window's delete event is delivered
// past GTK's grab: a modal dialog over any of the application's windows holds
// the grab, and GTK drops a delete event of every other window meanwhile.
void GtkWindowBackend::close_later(GtkWindow* window, bool dialogs_closed) {
  struct Closing {
    glib::Object<GtkWindow> window;
    bool dialogs_closed;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* closing = static_cast<Closing*>(data);
        GtkWindow* window = closing->window.get();
        if (gtk_widget_in_destruction(GTK_WIDGET(window))) return G_SOURCE_REMOVE;
        // A dialog's own loop ends once its answer is in: the window goes on a
        // later turn of the loop, after the dialog has let go of it.
        if (!closing->dialogs_closed && close_modal_dialogs_over(window)) {
          close_later(window, /*dialogs_closed=*/true);
          return G_SOURCE_REMOVE;
        }
        GtkWidget* widget = GTK_WIDGET(window);
        gboolean kept = FALSE;
        if (GdkWindow* native = gtk_widget_get_window(widget)) {
          glib::Owned<GdkEvent> event(gdk_event_new(GDK_DELETE));
          event->any.window = GDK_WINDOW(g_object_ref(native));
          event->any.send_event = TRUE;
          kept = gtk_widget_event(widget, event.get());
        }
        if (!kept) gtk_widget_destroy(widget);
        return G_SOURCE_REMOVE;
      },
      new Closing{glib::Object<GtkWindow>::retain(window), dialogs_closed},
      [](gpointer data) { delete static_cast<Closing*>(data); });
}

gboolean GtkWindowBackend::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<GtkWindowBackend*>(self_ptr);
  auto shared = self->shared_.lock();
  if (shared && shared->app) shared->app->raise_window_event(self->label_, WindowEventKind::close_requested);
  return FALSE;
}

void GtkWindowBackend::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<GtkWindowBackend*>(self_ptr);
  if (self->destroyed_) return;
  self->destroyed_ = true;
  g_signal_handlers_disconnect_by_data(self->window_, self);
  g_signal_handlers_disconnect_by_data(self->webview_, self);
  auto shared = self->shared_.lock();
  // Deletes `self`: nothing below may touch it.
  if (shared && shared->app) shared->app->window_destroyed(shared);
}

gboolean GtkWindowBackend::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self_ptr) {
  auto* self = static_cast<GtkWindowBackend*>(self_ptr);
  auto shared = self->shared_.lock();
  if (shared && shared->app) {
    shared->app->raise_window_event(self->label_,
                                    event->in ? WindowEventKind::focused : WindowEventKind::unfocused);
  }
  return FALSE;
}

gboolean GtkWindowBackend::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                        gpointer) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  GList* targets = gdk_drag_context_list_targets(context);
  if (!g_list_find(targets, GDK_ATOM_TO_POINTER(uri_list))) return FALSE;  // not files: the page's
  gtk_drag_get_data(widget, context, uri_list, time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void GtkWindowBackend::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* data, guint, guint time, gpointer self_ptr) {
  auto* self = static_cast<GtkWindowBackend*>(self_ptr);
  glib::Owned<gchar*> uris(gtk_selection_data_get_uris(data));
  if (!uris) return;
  std::vector<std::string> paths;
  for (gchar** uri = uris.get(); *uri; ++uri) {
    glib::Owned<gchar> path(g_filename_from_uri(*uri, nullptr, nullptr));
    paths.emplace_back(path ? path.get() : *uri);
  }
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  gtk_drag_finish(context, TRUE, FALSE, time);
  auto shared = self->shared_.lock();
  if (shared && shared->app) {
    shared->app->raise_window_event(self->label_, WindowEventKind::drag_drop, std::move(paths));
  }
}

}  // namespace

Result<std::unique_ptr<AppBackend>> make_native_backend(const std::shared_ptr<AppCore>& core) {
  auto backend = std::make_unique<GtkAppBackend>(core);
  Status status = backend->init();
  if (!status) return status.take_error();
  return std::unique_ptr<AppBackend>(std::move(backend));
}

static GtkWindowBackend* gtk_window_backend(const Window& window) {
  return dynamic_cast<GtkWindowBackend*>(window.shared()->backend.get());
}

}  // namespace norvale::webview::detail

namespace norvale::webview {

GtkApplication* native_application(const App& app) {
  return static_cast<GtkApplication*>(app.core()->backend->native_application());
}

GtkWindow* native_window(const Window& window) {
  auto* backend = detail::gtk_window_backend(window);
  return backend ? backend->window() : nullptr;
}

WebKitWebView* native_webview(const Window& window) {
  auto* backend = detail::gtk_window_backend(window);
  return backend ? backend->webview() : nullptr;
}

}  // namespace norvale::webview
