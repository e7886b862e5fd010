/*
 * Drives the shell's life. shell_main prepares the process and records the launcher, then run
 * registers the extensions and the shell_invoke handler, builds the context on its own thread and
 * gives the main thread to the event loop. Once the loop is ready, setup_app installs menus and
 * the quit hook and opens the main window. Both quitting roads, the exit-request run event and the
 * quit hook, call kill_launcher_on_exit, which acts only once.
 */
#include "lifecycle.h"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>

#include "dispatcher.h"
#include "launcher_exit.h"
#include "mac_menu.h"
#include "norvale/common/fatal.h"
#include "norvale/common/io.h"
#include "norvale/common/process_hygiene.h"
#include "norvale/shell_config/app_context.h"
#include "norvale/webview_extensions/extensions.h"
#include "norvale/webview_extensions/quit.h"
#include "windows.h"

namespace norvale::shell {

namespace {

// 8 × 1024 × 1024 = 8,388,608 bytes.
constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;

// Builds the context on a thread of its own with a stack of a fixed size, so
// that building it never depends on the main thread's stack limit; the caller
// waits in the join.
std::shared_ptr<const shell_config::FrameworkContext> build_context_on_thread() {
  // The job lives on the caller's stack. The thread fills `context`, and the caller reads it only
  // after pthread_join returns.
  struct Job {
    shell_config::EmbeddedAssetTable assets;
    std::unique_ptr<shell_config::FrameworkContext> context;
  } job{shell_config::builtin_asset_table(), nullptr};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* raw) -> void* {
        pthread_setname_np(pthread_self(), "create-context");
        auto* job = static_cast<Job*>(raw);
        job->context = std::make_unique<shell_config::FrameworkContext>(
            shell_config::app_context(std::move(job->assets)));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error code instead of setting errno, so that code is what gets
  // reported.
  if (started != 0)
    exit_with_message("unable to create thread with 8MiB stack: " + errno_text(started), kCannotStartStatus);
  pthread_join(thread, nullptr);
  // Ownership moves from the unique_ptr into a shared_ptr to const, which builder.build takes.
  return std::shared_ptr<const shell_config::FrameworkContext>(std::move(job.context));
}

}  // namespace

Status setup_app(webview::App& app) {
  app.on_menu_event(on_menu_event);

  // A failed menu is only logged, and start-up goes on.
  if (auto menu = install_default_menu(app); !menu) log_line("mac menu fallback failed: " + menu.error());

  (void)app.set_activation_policy(event_loop::ActivationPolicy::Regular);

  // Only logged: without the hook, the menu's quit road skips the launcher kill, and the
  // exit-request event is left to run it.
  if (!webview_extensions::set_quit_hook(on_should_terminate))
    log_line("applicationShouldTerminate: already present or add failed");

  // The main window's status is setup's result, so its failure stops start-up.
  return ensure_main_window(app);
}

void on_run_event(const webview::App& /*app*/, webview::RunEvent& event) {
  // Every other event kind is ignored.
  if (event.kind == webview::RunEventKind::exit_requested) kill_launcher_on_exit();
}

webview_extensions::QuitAnswer on_should_terminate() {
  kill_launcher_on_exit();
  return webview_extensions::QuitAnswer::quit_now;
}

void on_second_instance(const webview::App& app, const std::vector<std::string>& /*arguments*/,
                        const std::string& /*working_directory*/) {
  (void)ensure_main_window(app);
}

void run() {
  webview::AppBuilder builder;
  builder.extension(webview_extensions::single_instance_extension(on_second_instance))
      .extension(webview_extensions::opener_extension())
      .extension(webview_extensions::clipboard_extension())
      .extension(webview_extensions::dialog_extension())
      .page_command_handler(shell_invoke_handler)
      .setup(setup_app);

  auto context = build_context_on_thread();
  auto app = builder.build(context);
  // A failed build ends the process with kCannotStartStatus before any loop runs.
  if (!app) exit_with_message("error while building Norvale shell: " + app.error(), kCannotStartStatus);
  std::move(*app).run(on_run_event);
}

void shell_main() {
  prepare_process();
  // Before anything that takes time: a launcher that ends later must be told
  // apart from whoever adopts the shell then.
  remember_launcher();
  run();
}

}  // namespace norvale::shell
