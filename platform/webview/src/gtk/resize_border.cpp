/*
 * Lays eight input-only GDK child windows over the edges and corners of a GtkWindow so that a
 * primary press on one starts a resize drag toward that edge. add_resize_border creates a
 * ResizeBorder, stores it on the window under kBorderKey so it is deleted with the window, and
 * wires window and webview signals to it. Realize creates the handle windows, unrealize destroys
 * them, and size, state and load changes lay them out again through place_handles. When the
 * pointer enters or moves over a handle, ask_page runs kClickableAt in the page; each rectangle it
 * returns is added to given_way_ and cut out of every handle's input shape, so clickable page
 * content under the border still gets the pointer.
 */
#include "resize_border.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "norvale/glib/handles.h"

namespace norvale::glib {
// Gives the glib handle templates a way to release a cairo region, which the Region alias below
// relies on.
template <>
struct Free<cairo_region_t> {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
}  // namespace norvale::glib

namespace norvale::webview::detail {

namespace {

constexpr int kEdgeWidth = 5;    // logical pixels along each edge
constexpr int kCornerSide = 14;  // each corner's square, reaching into both edges

// Pairs an edge, passed to gtk_window_begin_resize_drag, with the cursor its handle shows.
struct HandlePlace {
  GdkWindowEdge edge;
  const char* cursor;  // CSS cursor name
};

// Corners last, so that they lie above the edges they overlap.
constexpr std::array<HandlePlace, 8> kPlaces{{
    {GDK_WINDOW_EDGE_NORTH, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
}};

// Returns a handle's rectangle in window coordinates. For an 800x600 window the east edge is {795,
// 0, 5, 600} and the south-east corner is {786, 586, 14, 14}, covering the last 14 pixels of both
// the east and south strips.
GdkRectangle handle_rect(GdkWindowEdge edge, int width, int height) {
  const int right = width - kEdgeWidth, bottom = height - kEdgeWidth;
  const int corner_right = width - kCornerSide, corner_bottom = height - kCornerSide;
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH: return {0, 0, width, kEdgeWidth};
    case GDK_WINDOW_EDGE_SOUTH: return {0, bottom, width, kEdgeWidth};
    case GDK_WINDOW_EDGE_WEST: return {0, 0, kEdgeWidth, height};
    case GDK_WINDOW_EDGE_EAST: return {right, 0, kEdgeWidth, height};
    case GDK_WINDOW_EDGE_NORTH_WEST: return {0, 0, kCornerSide, kCornerSide};
    case GDK_WINDOW_EDGE_NORTH_EAST: return {corner_right, 0, kCornerSide, kCornerSide};
    case GDK_WINDOW_EDGE_SOUTH_WEST: return {0, corner_bottom, kCornerSide, kCornerSide};
    case GDK_WINDOW_EDGE_SOUTH_EAST: return {corner_right, corner_bottom, kCornerSide, kCornerSide};
  }
  // Reached only for an edge value outside the eight cases; the empty rectangle gives a zero-size
  // handle.
  return {};
}

// Run in the page's document, in the framework's own world: the rectangle, in
// viewport pixels, of the clickable element under a point, or "" for none.
// Clickable is what a user expects to click: controls, links, fields, and
// anything the page gives the pointing-hand cursor.
constexpr const char* kClickableAt = R"JS(
(function (x, y) {
  const clickable = 'button, a[href], input, select, textarea, summary, label, [onclick],' +
      ' [contenteditable]:not([contenteditable="false"]), [tabindex]:not([tabindex="-1"]),' +
      ' [role="button"], [role="link"], [role="menuitem"], [role="tab"], [role="checkbox"],' +
      ' [role="switch"], [role="option"]';
  for (let e = document.elementFromPoint(x, y); e && e !== document.body &&
       e !== document.documentElement; e = e.parentElement) {
    if (e.matches(clickable) || getComputedStyle(e).cursor === 'pointer') {
      const r = e.getBoundingClientRect();
      return [r.left, r.top, r.right, r.bottom].map(Math.round).join(' ');
    }
  }
  return '';
})
)JS";

using Region = glib::Owned<cairo_region_t>;

// on_answer finds the border through this key, and gets null once the window's data has been
// cleared.
constexpr const char* kBorderKey = "trellis-resize-border";

// Input-only windows over the window's edges, as GTK gives its own
// client-side decorations: events on them reach the GtkWindow, above every
// child. Belongs to the window: made with it, deleted when it is finalized.
class ResizeBorder {
 public:
  // world is copied into world_, so the caller's string need not outlive the border.
  ResizeBorder(GtkWindow* window, WebKitWebView* webview, const char* world)
      : window_(window), webview_(webview), world_(world) {}
  ResizeBorder(const ResizeBorder&) = delete;
  ResizeBorder& operator=(const ResizeBorder&) = delete;

  // Every handler gets a raw this; the border lives as long as the window's data. Realize and
  // size-allocate run after the default handler, so the toplevel GdkWindow and the final
  // allocation exist when the handles are made and laid out.
  void connect() {
    g_signal_connect_after(window_, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(window_, "unrealize", G_CALLBACK(on_unrealize), this);
    g_signal_connect_after(window_, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(window_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(window_, "enter-notify-event", G_CALLBACK(on_enter), this);
    g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(webview_, "destroy", G_CALLBACK(on_webview_destroy), this);
  }

 private:
  struct Handle {
    HandlePlace place;
    GdkWindow* window = nullptr;
    GdkRectangle rect{};  // in the window's coordinates
  };

  // The null check keeps an unrealized handle from matching an event whose window is null.
  Handle* handle_of(GdkWindow* window) {
    for (Handle& handle : handles_) {
      if (handle.window && handle.window == window) return &handle;
    }
    return nullptr;
  }

  // Each handle starts at 1x1 and is sized by place_handles. Registering it with the widget routes
  // its events to the window's handlers connected above.
  static void on_realize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<ResizeBorder*>(data);
    GdkWindow* parent = gtk_widget_get_window(widget);
    GdkDisplay* display = gdk_window_get_display(parent);
    for (std::size_t i = 0; i < kPlaces.size(); ++i) {
      Handle& handle = self->handles_[i];
      handle.place = kPlaces[i];
      auto cursor = glib::Object<GdkCursor>::adopt(gdk_cursor_new_from_name(display, handle.place.cursor));
      GdkWindowAttr attributes{};
      attributes.window_type = GDK_WINDOW_CHILD;
      attributes.wclass = GDK_INPUT_ONLY;
      attributes.width = 1;
      attributes.height = 1;
      attributes.cursor = cursor.get();
      attributes.event_mask = GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK;
      // If the named cursor is not available, the attribute is left out and the handle uses the
      // parent's cursor.
      const int mask = cursor ? GDK_WA_CURSOR : 0;
      handle.window = gdk_window_new(parent, &attributes, mask);
      gtk_widget_register_window(widget, handle.window);
    }
    self->place_handles();
  }

  // Nulling each window makes handle_of and place_handles skip it until the next realize.
  static void on_unrealize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<ResizeBorder*>(data);
    for (Handle& handle : self->handles_) {
      if (!handle.window) continue;
      gtk_widget_unregister_window(widget, handle.window);
      gdk_window_destroy(handle.window);
      handle.window = nullptr;
    }
  }

  // The page's controls move with the window's size: what the border gave
  // way to no longer holds.
  static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
    // Reset before laying out, so the handles cover whole edges until the page answers again.
    auto* self = static_cast<ResizeBorder*>(data);
    self->given_way_.reset();
    self->place_handles();
  }

  // Maximized, fullscreen and tiled windows get no border. Returning FALSE leaves the event to
  // other handlers.
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<ResizeBorder*>(data);
    constexpr int kNoBorder =
        GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
    self->shown_ = (event->new_window_state & kNoBorder) == 0;
    self->place_handles();
    return FALSE;
  }

  // Presses outside the handles pass on to the window. On a handle, double clicks and other
  // buttons are swallowed without starting a drag.
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<ResizeBorder*>(data);
    Handle* handle = self->handle_of(event->window);
    if (!handle) return FALSE;
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
    gtk_window_begin_resize_drag(self->window_, handle->place.edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    return TRUE;
  }

  // Enter and motion coordinates are relative to the handle's window; ask_page adds the handle's
  // origin.
  static gboolean on_enter(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto* self = static_cast<ResizeBorder*>(data);
    if (Handle* handle = self->handle_of(event->window)) self->ask_page(*handle, event->x, event->y);
    return FALSE;
  }

  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<ResizeBorder*>(data);
    if (Handle* handle = self->handle_of(event->window)) self->ask_page(*handle, event->x, event->y);
    return FALSE;
  }

  // Only a committed load means a new document, whose controls no longer match the old rectangles.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
    if (load != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<ResizeBorder*>(data);
    self->given_way_.reset();
    self->place_handles();
  }

  // With webview_ null, ask_page and take_answer stop before touching the view.
  static void on_webview_destroy(GtkWidget*, gpointer data) {
    static_cast<ResizeBorder*>(data)->webview_ = nullptr;
  }

  // Lays the handles along the window's edges, above everything else, each
  // taking the pointer everywhere but where the border gives way.
  void place_handles() {
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window_));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window_));
    for (Handle& handle : handles_) {
      if (!handle.window) continue;
      // A hidden handle keeps its old rect; it is recomputed when shown_ turns true again.
      if (!shown_) {
        gdk_window_hide(handle.window);
        continue;
      }
      handle.rect = handle_rect(handle.place.edge, width, height);
      gdk_window_move_resize(handle.window, handle.rect.x, handle.rect.y, handle.rect.width,
                             handle.rect.height);
      if (given_way_) {
        const cairo_rectangle_int_t whole{0, 0, handle.rect.width, handle.rect.height};
        Region shape(cairo_region_create_rectangle(&whole));
        // given_way_ is in window coordinates, so a copy is shifted into the handle's own. For the
        // east handle at x 795, a control at window {790, 100, 20, 30} becomes {-5, 100, 20, 30},
        // and the handle stops taking input over its local x 0 to 15, y 100 to 130.
        Region away(cairo_region_copy(given_way_.get()));
        cairo_region_translate(away.get(), -handle.rect.x, -handle.rect.y);
        cairo_region_subtract(shape.get(), away.get());
        gdk_window_input_shape_combine_region(handle.window, shape.get(), 0, 0);
      } else {
        // A null region restores input over the whole handle.
        gdk_window_input_shape_combine_region(handle.window, nullptr, 0, 0);
      }
      gdk_window_show(handle.window);  // shows and raises
    }
  }

  // One question at a time: the pointer moves faster than the page answers,
  // and the next movement asks again.
  void ask_page(const Handle& handle, double x, double y) {
    // Pointer coordinates are truncated to whole pixels before the handle-to-window-to-view
    // translation; if translation fails, nothing is asked.
    if (asking_ || !webview_) return;
    int page_x = 0, page_y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(window_), GTK_WIDGET(webview_),
                                          handle.rect.x + static_cast<int>(x),
                                          handle.rect.y + static_cast<int>(y), &page_x, &page_y)) {
      return;
    }
    // Appending the arguments turns the function expression into a call, such as the script
    // followed by "(12, 340)".
    const std::string script =
        std::string(kClickableAt) + "(" + std::to_string(page_x) + ", " + std::to_string(page_y) + ")";
    asking_ = true;
    // The answer may come after the window has gone: the reference keeps the
    // window, and with it this border, until then.
    webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()),
                                        world_.c_str(), nullptr, nullptr, on_answer, g_object_ref(window_));
  }

  // Adopting takes over the reference ask_page added, so the window is released when this returns.
  // Errors are not collected; a null value just skips the answer.
  static void on_answer(GObject* webview, GAsyncResult* result, gpointer window) {
    auto owner = glib::Object<GtkWindow>::adopt(GTK_WINDOW(window));
    auto value = glib::Object<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(webview), result, nullptr));
    auto* self = static_cast<ResizeBorder*>(g_object_get_data(G_OBJECT(owner.get()), kBorderKey));
    if (!self) return;
    // Cleared whatever the answer was, so the next movement can ask again.
    self->asking_ = false;
    if (value && jsc_value_is_string(value.get())) self->take_answer(value.get());
  }

  // An empty answer fails sscanf and is ignored, as is any rectangle with no width or height. For
  // "790 100 810 130" the control is 20 by 30, placed at the view-to-window translation of (790,
  // 100).
  void take_answer(JSCValue* value) {
    glib::Owned<gchar> text(jsc_value_to_string(value));
    int left = 0, top = 0, right = 0, bottom = 0;
    const bool clickable = text &&
                           std::sscanf(text.get(), "%d %d %d %d", &left, &top, &right, &bottom) == 4 &&
                           right > left && bottom > top;
    if (!clickable || !webview_) return;
    int window_x = 0, window_y = 0;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(webview_), GTK_WIDGET(window_), left, top, &window_x,
                                          &window_y)) {
      return;
    }
    const cairo_rectangle_int_t control{window_x, window_y, right - left, bottom - top};
    // Rectangles accumulate across answers and are dropped only on a new allocation or a committed
    // load.
    if (!given_way_) given_way_.reset(cairo_region_create());
    cairo_region_union_rectangle(given_way_.get(), &control);
    place_handles();
  }

  GtkWindow* window_;
  WebKitWebView* webview_;
  std::string world_;
  std::array<Handle, kPlaces.size()> handles_{};
  // Null means the border gives way nowhere and every handle takes input over its whole rectangle.
  Region given_way_;  // in the window's coordinates
  bool shown_ = true;
  // True while a script is pending; ask_page does nothing until on_answer clears it.
  bool asking_ = false;
};

}  // namespace

// The destroy notify deletes the border when the window is finalized or the key is set again.
// Signals are connected only after the border is stored, so on_answer can already find it.
void add_resize_border(GtkWindow* window, WebKitWebView* webview, const char* world) {
  auto* border = new ResizeBorder(window, webview, world);
  g_object_set_data_full(G_OBJECT(window), kBorderKey, border,
                         [](gpointer data) { delete static_cast<ResizeBorder*>(data); });
  border->connect();
}

}  // namespace norvale::webview::detail
