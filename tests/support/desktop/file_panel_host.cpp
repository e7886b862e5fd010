/*
 * Plays the dialog layer's panel host on the test's session bus under a name made unique by the
 * process id, which environment hands to the program under test. Each Show call is parsed into a
 * PanelRequest with a fresh id. Its invocation is parked in open and the request queued in
 * waiting, where next_panel picks it up. choose or cancel later answers that invocation with a
 * file URI or an empty string. The destructor cancels every one still open before stopping the
 * service.
 */
#include "norvale/test_support/file_panel_host.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "bus_service.h"

namespace norvale::test {

namespace {

// The protocol of the dialog layer's panel host.
constexpr auto kVariable = "NORVALE_FILE_PANEL_HOST";
constexpr auto kPath = "/com/norvale/FilePanelHost";
constexpr auto kInterfaceXml =
    "<node><interface name='com.norvale.FilePanelHost'><method name='Show'>"
    "<arg type='s' name='kind' direction='in'/><arg type='s' name='title' direction='in'/>"
    "<arg type='s' name='name' direction='in'/><arg type='s' name='folder' direction='in'/>"
    "<arg type='a(sas)' name='filters' direction='in'/><arg type='s' name='uri' direction='out'/>"
    "</method></interface></node>";

// Copies each (name, extensions) pair, freeing each inner iterator per round. For example,
// [('Images', ['png', 'jpg'])] gives one filter with two extensions.
std::vector<PanelFilter> read_filters(GVariant* filters) {
  std::vector<PanelFilter> read;
  GVariantIter iter;
  g_variant_iter_init(&iter, filters);
  const gchar* name = nullptr;
  GVariantIter* extensions = nullptr;
  while (g_variant_iter_next(&iter, "(&sas)", &name, &extensions)) {
    glib::Owned<GVariantIter> owned(extensions);
    PanelFilter filter{name, {}};
    for (const gchar* extension = nullptr; g_variant_iter_next(extensions, "&s", &extension);)
      filter.extensions.emplace_back(extension);
    read.push_back(std::move(filter));
  }
  return read;
}

}  // namespace

struct FilePanelHost::State {
  // The pid keeps hosts in tests running in parallel from asking for the same name, which
  // BusService requests without queueing.
  std::string bus_name = "com.norvale.test.FilePanels" + std::to_string(::getpid());
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<PanelRequest> waiting;                    // guarded by mutex
  std::map<std::size_t, GDBusMethodInvocation*> open;  // guarded by mutex
  std::size_t next_id = 1;                             // guarded by mutex
  std::optional<BusService> service;

  State() {
    service.emplace(
        bus_name.c_str(), kPath, kInterfaceXml,
        [this](const char*, const char*, GVariant* parameters, GDBusMethodInvocation* invocation) {
          PanelRequest panel;
          const gchar *kind, *title, *name, *folder;
          GVariant* raw_filters = nullptr;
          // The strings borrow from parameters and are copied below; the filters array arrives as
          // a new reference that filters frees.
          g_variant_get(parameters, "(&s&s&s&s@a(sas))", &kind, &title, &name, &folder, &raw_filters);
          glib::Owned<GVariant> filters(raw_filters);
          panel.kind = kind;
          panel.title = title;
          panel.name = name;
          panel.folder_uri = folder;
          panel.filters = read_filters(filters.get());
          std::lock_guard lock(mutex);
          // Ids start at 1 and only grow, so an answered id is never matched again.
          panel.id = next_id++;
          open[panel.id] = invocation;
          waiting.push_back(std::move(panel));
          arrived.notify_all();
        });
  }

  void answer(std::size_t id, const std::string& uri) {
    GDBusMethodInvocation* invocation = nullptr;
    {
      std::lock_guard lock(mutex);
      auto found = open.find(id);
      // An unknown or already answered id is ignored, so a second answer sends no reply.
      if (found == open.end()) return;
      invocation = found->second;
      open.erase(found);
    }
    // Replied outside the lock; the floating tuple is consumed by the return.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", uri.c_str()));
  }
};

FilePanelHost::FilePanelHost() : state_(std::make_unique<State>()) {}

FilePanelHost::~FilePanelHost() {
  std::vector<std::size_t> open;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, invocation] : state_->open) open.push_back(id);
  }
  // Each program still blocked in Show gets an empty URI, just as for a cancel.
  for (std::size_t id : open) state_->answer(id, "");
  state_->service.reset();
}

bool FilePanelHost::ok() const { return state_->service->ok(); }
const std::string& FilePanelHost::error() const { return state_->service->error(); }

std::map<std::string, std::optional<std::string>> FilePanelHost::environment() const {
  return {{kVariable, state_->bus_name}};
}

std::optional<PanelRequest> FilePanelHost::next_panel(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // On timeout nothing is removed and nullopt comes back; panels leave in arrival order.
  if (!state_->arrived.wait_for(lock, timeout, [&] { return !state_->waiting.empty(); })) return std::nullopt;
  PanelRequest panel = std::move(state_->waiting.front());
  state_->waiting.pop_front();
  return panel;
}

void FilePanelHost::choose(const PanelRequest& panel, const std::filesystem::path& file) {
  // A path that cannot become a URI gives null, which is answered as an empty string, the same as
  // cancel.
  glib::Owned<gchar> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  state_->answer(panel.id, uri ? uri.get() : "");
}

void FilePanelHost::cancel(const PanelRequest& panel) { state_->answer(panel.id, ""); }

}  // namespace norvale::test
