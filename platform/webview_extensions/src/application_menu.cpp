#include "norvale/webview_extensions/application_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "gtk_menu_model.h"
#include "norvale/event_loop/main_thread.h"
#include "norvale/glib/handles.h"
#include "norvale/webview/native.h"
#include "norvale/webview_extensions/quit.h"

namespace norvale::webview_extensions {
namespace {

// What the application keeps between two menus. GtkApplicationWindow copies
// the application's menubar model only when it is realized (or the shell's
// menubar setting changes), so the application keeps one model for good and
// each new menu replaces its contents; the shortcuts are kept so that the
// next menu can release them.
struct MenuHost {
  webview::App app;
  glib::Object<GMenu> root;
  std::vector<std::string> bound_actions;
};

constexpr const char* kHostKey = "norvale-menu-host";

WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  glib::Owned<GList> children(gtk_container_get_children(GTK_CONTAINER(widget)));
  for (GList* child = children.get(); child != nullptr && found == nullptr; child = child->next) {
    found = find_web_view(GTK_WIDGET(child->data));
  }
  return found;
}

void edit_focused_page(GtkApplication* application, const char* command) {
  GtkWindow* window = gtk_application_get_active_window(application);
  if (window == nullptr) return;
  if (WebKitWebView* view = find_web_view(GTK_WIDGET(window))) {
    webkit_web_view_execute_editing_command(view, command);
  }
}

void for_each_window(GtkApplication* application, void (*act)(GtkWindow*)) {
  // A copy: acting on a window may change the application's own list.
  glib::Owned<GList> windows(g_list_copy(gtk_application_get_windows(application)));
  for (GList* item = windows.get(); item != nullptr; item = item->next) act(GTK_WINDOW(item->data));
}

void act_on_role(GtkApplication* application, PredefinedRole role) {
  switch (role) {
    case PredefinedRole::cut: return edit_focused_page(application, WEBKIT_EDITING_COMMAND_CUT);
    case PredefinedRole::copy: return edit_focused_page(application, WEBKIT_EDITING_COMMAND_COPY);
    case PredefinedRole::paste: return edit_focused_page(application, WEBKIT_EDITING_COMMAND_PASTE);
    case PredefinedRole::select_all: return edit_focused_page(application, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case PredefinedRole::undo: return edit_focused_page(application, WEBKIT_EDITING_COMMAND_UNDO);
    case PredefinedRole::redo: return edit_focused_page(application, WEBKIT_EDITING_COMMAND_REDO);
    case PredefinedRole::hide: return for_each_window(application, gtk_window_iconify);
    case PredefinedRole::show_all:
      return for_each_window(application, [](GtkWindow* window) {
        gtk_window_deiconify(window);
        gtk_widget_show(GTK_WIDGET(window));
      });
    case PredefinedRole::hide_others:  // other applications are not ours to hide here
    case PredefinedRole::separator: return;
    case PredefinedRole::quit: return request_quit();
  }
}

GtkWidget* find_menu_bar(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    GtkWidget* found = nullptr;
  } search;
  // forall, not foreach: the window's menu bar is one of its internal children.
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* search = static_cast<Search*>(data);
        if (search->found == nullptr) search->found = find_menu_bar(child);
      },
      &search);
  return search.found;
}

// A window's size is the size its page asked for; the menu bar comes on top
// of it instead of out of the page. Once per window, when it is realized:
// the window builds its menu bar then.
void add_menu_bar_height(GtkWidget* widget, gpointer) {
  if (g_object_get_data(G_OBJECT(widget), "norvale-menu-bar-added")) return;
  g_object_set_data(G_OBJECT(widget), "norvale-menu-bar-added", GINT_TO_POINTER(1));
  GtkWidget* bar = find_menu_bar(widget);
  if (bar == nullptr || !gtk_widget_get_visible(bar)) return;
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(GTK_WINDOW(widget), &width, &height);
  if (width <= 0 || height <= 0) return;
  int minimum = 0;
  int natural = 0;
  gtk_widget_get_preferred_height(bar, &minimum, &natural);
  gtk_window_resize(GTK_WINDOW(widget), width, height + natural);
}

void keep_page_size_below_menu_bar(GtkApplication*, GtkWindow* window, gpointer) {
  g_signal_connect_after(window, "realize", G_CALLBACK(add_menu_bar_height), nullptr);
}

struct RoleAction {
  PredefinedRole role;
  GtkApplication* application;
};

MenuHost* install_actions(const webview::App& app, GtkApplication* application) {
  if (auto* host = static_cast<MenuHost*>(g_object_get_data(G_OBJECT(application), kHostKey))) {
    return host;
  }
  auto* host = new MenuHost{app, glib::Object<GMenu>::adopt(g_menu_new()), {}};
  g_object_set_data_full(G_OBJECT(application), kHostKey, host,
                         [](gpointer data) { delete static_cast<MenuHost*>(data); });

  // The action map keeps a reference of its own.
  auto add_action = [application](const glib::Object<GSimpleAction>& action) {
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
  };

  auto item =
      glib::Object<GSimpleAction>::adopt(g_simple_action_new(detail::kItemAction, G_VARIANT_TYPE_STRING));
  g_signal_connect(item.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* id, gpointer data) {
                     static_cast<MenuHost*>(data)->app.dispatch_menu_event(g_variant_get_string(id, nullptr));
                   }),
                   host);
  add_action(item);

  auto disabled = glib::Object<GSimpleAction>::adopt(
      g_simple_action_new(detail::kDisabledItemAction, G_VARIANT_TYPE_STRING));
  g_simple_action_set_enabled(disabled.get(), FALSE);
  add_action(disabled);

  auto disabled_submenu = glib::Object<GSimpleAction>::adopt(
      g_simple_action_new_stateful(detail::kDisabledSubmenuAction, nullptr, g_variant_new_boolean(FALSE)));
  g_simple_action_set_enabled(disabled_submenu.get(), FALSE);
  add_action(disabled_submenu);

  for (PredefinedRole role : detail::kActingRoles) {
    auto action =
        glib::Object<GSimpleAction>::adopt(g_simple_action_new(detail::role_action_name(role), nullptr));
    auto* context = new RoleAction{role, application};
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
          auto* role_action = static_cast<RoleAction*>(data);
          act_on_role(role_action->application, role_action->role);
        }),
        context, [](gpointer data, GClosure*) { delete static_cast<RoleAction*>(data); }, GConnectFlags{});
    add_action(action);
  }

  gtk_application_set_menubar(application, G_MENU_MODEL(host->root.get()));
  g_signal_connect(application, "window-added", G_CALLBACK(keep_page_size_below_menu_bar), nullptr);
  // Windows realized before the application had a menubar look again.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_notify(G_OBJECT(settings), "gtk-shell-shows-menubar");
  }
  return host;
}

// Replaces the contents of `root` by the entries of `menu`; the items keep
// their links, so submenus and sections move over as they are.
void replace_contents(GMenu* root, GMenuModel* menu) {
  g_menu_remove_all(root);
  const int count = g_menu_model_get_n_items(menu);
  for (int i = 0; i < count; ++i) {
    auto item = glib::Object<GMenuItem>::adopt(g_menu_item_new_from_model(menu, i));
    g_menu_append_item(root, item.get());
  }
}

}  // namespace

Status set_application_menu(const webview::App& app, const Menu& menu) {
  return event_loop::run_on_main([&]() -> Status {
    GtkApplication* application = webview::native_application(app);
    if (application == nullptr) return Error{"the application has no native application object"};
    MenuHost* host = install_actions(app, application);

    detail::BuiltMenu built = detail::build_menu_model(menu);
    replace_contents(host->root.get(), G_MENU_MODEL(built.model.get()));

    for (const auto& action : host->bound_actions) {
      const gchar* none[] = {nullptr};
      gtk_application_set_accels_for_action(application, action.c_str(), none);
    }
    host->bound_actions.clear();
    for (const auto& binding : built.shortcuts) {
      const gchar* accels[] = {binding.accelerator.c_str(), nullptr};
      gtk_application_set_accels_for_action(application, binding.detailed_action.c_str(), accels);
      host->bound_actions.push_back(binding.detailed_action);
    }
    return {};
  });
}

}  // namespace norvale::webview_extensions
