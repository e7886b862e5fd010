// The native objects behind the framework's handles, for extensions that need
// the toolkit itself (menus, dialogs, the clipboard). Application code does
// not include this header. Main thread only.
#pragma once

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace norvale::webview {

class App;
class Window;

GtkApplication* native_application(const App& app);
// Null once the window is closed.
GtkWindow* native_window(const Window& window);
WebKitWebView* native_webview(const Window& window);

}  // namespace norvale::webview
