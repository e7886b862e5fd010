/*
 * Stands in for the desktop's file manager on the test's session bus. State owns a BusService
 * whose ShowItems handler records each call's URIs and time under the mutex. It then answers at
 * once, or under Replies::held keeps the invocation until release. Tests read the record with
 * calls or block in wait_for_calls, which the handler wakes through the condition variable. State
 * lives behind a pointer so the this captured by the callback stays valid.
 */
#include "norvale/test_support/fake_file_manager.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "bus_service.h"

namespace norvale::test {

namespace {

constexpr auto kInterfaceXml =
    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
    "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup_id' direction='in'/>"
    "</method></interface></node>";

}  // namespace

struct FakeFileManager::State {
  Replies replies;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<ShowItemsCall> calls;          // guarded by mutex
  std::vector<GDBusMethodInvocation*> held;  // guarded by mutex
  std::optional<BusService> service;

  explicit State(Replies replies) : replies(replies) {
    service.emplace("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kInterfaceXml,
                    [this](const char*, const char*, GVariant* parameters,
                           GDBusMethodInvocation* invocation) { on_show_items(parameters, invocation); });
  }

  void on_show_items(GVariant* parameters, GDBusMethodInvocation* invocation) {
    ShowItemsCall call{{}, std::chrono::system_clock::now()};
    GVariantIter* uris = nullptr;
    // The URI array comes back as a new iterator that owned frees; the startup id is skipped.
    g_variant_get(parameters, "(as&s)", &uris, nullptr);
    glib::Owned<GVariantIter> owned(uris);
    for (const gchar* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) call.uris.emplace_back(uri);
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    // Held invocations are answered only by release, which the destructor also calls.
    if (replies == Replies::held) {
      held.push_back(invocation);
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    changed.notify_all();
  }
};

FakeFileManager::FakeFileManager(Replies replies) : state_(std::make_unique<State>(replies)) {}

FakeFileManager::~FakeFileManager() {
  release();
  // Joins the service thread while the mutex and vectors it uses still exist; release has already
  // answered every held call.
  state_->service.reset();
}

bool FakeFileManager::ok() const { return state_->service->ok(); }
const std::string& FakeFileManager::error() const { return state_->service->error(); }

std::vector<ShowItemsCall> FakeFileManager::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::vector<ShowItemsCall> FakeFileManager::wait_for_calls(std::size_t count,
                                                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // The predicate also counts calls made before the wait; on timeout fewer than count calls may be
  // returned.
  state_->changed.wait_for(lock, timeout, [&] { return state_->calls.size() >= count; });
  return state_->calls;
}

void FakeFileManager::release() {
  std::vector<GDBusMethodInvocation*> held;
  {
    std::lock_guard lock(state_->mutex);
    // Swapped out under the lock and answered outside it, so replying never holds the mutex.
    held.swap(state_->held);
  }
  for (GDBusMethodInvocation* invocation : held) g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace norvale::test
