// The status item on a private session bus, seen from a host of our own.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "norvale/glib/handles.h"
#include "norvale/status_item/status_item.h"
#include "norvale/test_support/gui_session.h"
#include "norvale/test_support/tray_host.h"

namespace norvale::status_item {
namespace {

using namespace std::chrono_literals;
using native_menu::CheckMenuItem;
using native_menu::Menu;
using native_menu::MenuItem;
using native_menu::Separator;
using native_menu::Submenu;
using test::TrayHost;

// Plays the program's main thread: runs the default GLib context and executes
// the test's work there, since the item and the menus belong to that thread.
class MainThread {
 public:
  // Each iteration blocks until the default context has something to dispatch, and stop_ is
  // checked only between iterations. The loop therefore ends only after some source wakes it,
  // which the destructor supplies.
  MainThread() {
    thread_ = std::thread([this] {
      while (!stop_) g_main_context_iteration(nullptr, TRUE);
    });
  }
  ~MainThread() {
    // Setting stop_ inside a dispatched source wakes the blocked iteration and also makes the next
    // check fail, so join returns.
    run([this] { stop_ = true; });
    thread_.join();
  }

  // Blocks the calling thread until work has finished on the loop thread. Calling it from the loop
  // thread, including from inside work, would wait forever, because the thread that must dispatch
  // the source is the one waiting.
  void run(std::function<void()> work) {
    // Lives on the caller's stack. The pointer handed to the source stays valid because run does
    // not return before done is set.
    struct Call {
      std::function<void()> work;
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
    } call{std::move(work)};
    glib::Owned<GSource> source(g_idle_source_new());
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          // work runs before done is set under the mutex, so everything it wrote is visible to the
          // caller once the wait returns.
          c->work();
          std::lock_guard lock(c->mutex);
          c->done = true;
          c->cv.notify_all();
          // One shot: the idle source is removed after its first dispatch.
          return G_SOURCE_REMOVE;
        },
        &call, nullptr);
    g_source_attach(source.get(), nullptr);
    std::unique_lock lock(call.mutex);
    // The predicate covers a notify that comes before the wait begins, and also spurious wake-ups.
    call.cv.wait(lock, [&] { return call.done; });
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Empties the shared event queues, so each receive in a test sees only the events that test
// caused.
void drain_queues() {
  while (mouse_events().try_receive()) {
  }
  while (native_menu::menu_events().try_receive()) {
  }
}

class StatusItemBus : public testing::Test {
 protected:
  // The session provides the bus that the host and the item connect to, and the main thread must
  // be running before build can hand it work.
  void SetUp() override {
    session_ = std::make_unique<test::GuiSession>(test::GuiSessionOptions{.x_display = false});
    ASSERT_TRUE(session_->ok()) << session_->error();
    host_ = std::make_unique<TrayHost>();
    ASSERT_TRUE(host_->ok()) << host_->error();
    main_ = std::make_unique<MainThread>();
    drain_queues();
  }
  void TearDown() override {
    // The item is destroyed on the thread it belongs to, before the loop stops. Only then do the
    // host and the bus under it go.
    if (main_) main_->run([this] { item_.reset(); });
    main_.reset();
    host_.reset();
    session_.reset();
  }

  // A failed ASSERT inside the lambda returns from the lambda only. run still completes, the
  // failure is recorded, and item_ stays empty.
  void build(StatusItemAttributes attributes = {}) {
    main_->run([&] {
      auto built = StatusItem::build(std::move(attributes));
      ASSERT_TRUE(built) << built.error();
      item_ = std::move(*built);
    });
  }

  // Waits until every signal of earlier passes has reached the host.
  void settle() {
    // D-Bus delivers one sender's messages in the order they were sent. So when the host counts
    // the NewTitle caused here, every signal the item sent earlier has arrived too. ++marker_
    // makes each title differ from the last.
    std::size_t before = host_->signal_count("NewTitle");
    main_->run([this] { item_->set_title("marker " + std::to_string(++marker_)); });
    ASSERT_TRUE(host_->wait_for_signal("NewTitle", before + 1, 5s));
  }

  // Lets whatever the item does about the host's last signal reach the host: a
  // call answered after the signal, then a moment for the host's own thread.
  void let_the_item_answer() {
    ASSERT_TRUE(host_->property("Status"));
    std::this_thread::sleep_for(100ms);
  }

  std::unique_ptr<test::GuiSession> session_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<MainThread> main_;
  std::unique_ptr<StatusItem> item_;
  int marker_ = 0;
};

TEST(StatusItemNoBus, BuildFailsWhenTheSessionBusCannotBeReached) {
  // With session_bus false no bus can be reached, and build must fail with an error that names the
  // session bus.
  test::GuiSession session({.x_display = false, .session_bus = false});
  auto built = StatusItem::build({});
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("session bus"), std::string::npos) << built.error();
}

TEST_F(StatusItemBus, RegistersWithAWatcherThatIsAlreadyThere) {
  ASSERT_TRUE(host_->start_watcher());
  build();
  auto name = host_->wait_for_registration(1, 5s);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, item_->bus_name());
  // rfind at position 0 tests for a leading ':', the mark of a unique bus name. So the watcher was
  // told the connection's own name.
  EXPECT_EQ(name->rfind(":", 0), 0u) << *name;
}

TEST_F(StatusItemBus, RegistersWhenTheWatcherAppearsLateAndAgainWhenItRestarts) {
  build();
  // No watcher yet, so nothing is registered; the item waits on its name watch instead of failing.
  EXPECT_EQ(host_->registrations(), 0u);
  ASSERT_TRUE(host_->start_watcher());
  ASSERT_TRUE(host_->wait_for_registration(1, 5s));
  // The restarted watcher is a new owner with an empty list, so the item must register a second
  // time.
  host_->stop_watcher();
  ASSERT_TRUE(host_->start_watcher());
  auto again = host_->wait_for_registration(2, 5s);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, item_->bus_name());
}

// A watcher may own its name a moment before it answers on its object; the
// item asks again until it does, and tells it once.
TEST_F(StatusItemBus, RegistersOnceWithAWatcherThatAnswersOnlyAfterTakingItsName) {
  struct Case {
    const char* name;
    bool export_later;           // name first, object 200 ms later
    std::size_t unknown_object;  // registrations refused with UnknownObject first
  };
  for (const Case& c :
       {Case{"object exported after the name", true, 0}, Case{"three UnknownObject refusals", false, 3}}) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case, replacing the one SetUp made, so each case starts with its own
    // watcher and counts.
    host_ = std::make_unique<TrayHost>();
    host_->refuse_registrations(c.unknown_object, "org.freedesktop.DBus.Error.UnknownObject");
    ASSERT_TRUE(host_->start_watcher(!c.export_later));
    build();
    if (c.export_later) {
      std::this_thread::sleep_for(200ms);
      host_->export_watcher();
    }
    auto name = host_->wait_for_registration(1, 5s);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, item_->bus_name());
    // A host registering afterwards does not make the item register again.
    host_->announce_host();
    let_the_item_answer();
    EXPECT_EQ(host_->registrations(), 1u);
    EXPECT_EQ(host_->registration_attempts(), c.unknown_object + 1);
    // The item goes first, on its own thread, so the next case's build starts with no registration
    // still watching the old host.
    main_->run([this] { item_.reset(); });
    host_.reset();
  }
}

// A refusal of another kind is not tried again at once; a host registering
// with that watcher is the next moment it may take the item.
TEST_F(StatusItemBus, AHostRegisteringWithAWatcherThatRefusedTheItemBringsTheRegistration) {
  // Failed is not one of the not-ready errors, so the single refusal leaves the registration in
  // Refused with no retry scheduled.
  host_->refuse_registrations(1, "org.freedesktop.DBus.Error.Failed");
  ASSERT_TRUE(host_->start_watcher());
  build();
  // Polls up to 250 times 20 ms, five seconds in all, until the first call has reached the
  // watcher.
  for (int i = 0; i < 250 && host_->registration_attempts() == 0; ++i) std::this_thread::sleep_for(20ms);
  host_->use_item(item_->bus_name());
  let_the_item_answer();
  // Still one attempt and no registration: a plain refusal is not repeated by time alone.
  EXPECT_EQ(host_->registration_attempts(), 1u);
  EXPECT_EQ(host_->registrations(), 0u);
  // An announcement from the current owner while in Refused triggers a new send, which the watcher
  // now accepts.
  host_->announce_host();
  auto name = host_->wait_for_registration(1, 5s);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, item_->bus_name());
  // Now Registered, so this announcement is ignored and the count stays at two.
  host_->announce_host();
  let_the_item_answer();
  EXPECT_EQ(host_->registration_attempts(), 2u);
}

// Built with only a tooltip, so the rest show defaults: Id is 'norvale-tray', Title and label are
// empty, and IconPixmap is an empty array. ToolTip puts the text in its third member, with no icon
// name, no pixmaps and an empty fourth string.
TEST_F(StatusItemBus, ExportsTheItemPropertiesHostsRead) {
  ASSERT_TRUE(host_->start_watcher());
  build({.tooltip = "norvale-tray"});
  ASSERT_TRUE(host_->wait_for_registration(1, 5s));
  struct Case {
    const char* property;
    const char* expected;
  };
  const Case cases[] = {
      {"ItemIsMenu", "false"},
      {"Menu", "'/MenuBar'"},
      {"Id", "'norvale-tray'"},
      {"Category", "'ApplicationStatus'"},
      {"Status", "'Active'"},
      {"Title", "''"},
      {"XAyatanaLabel", "''"},
      {"IconPixmap", "[]"},
      {"ToolTip", "('', [], 'norvale-tray', '')"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_->property(c.property).value_or("<none>"), c.expected) << c.property;
  }
}

TEST_F(StatusItemBus, ChangesReachTheHostWithTheirSignals) {
  ASSERT_TRUE(host_->start_watcher());
  build();
  ASSERT_TRUE(host_->wait_for_registration(1, 5s));
  main_->run([this] {
    // Seven bytes with a NUL after 'tip'. set_tooltip accepts them, and the ToolTip property read
    // below shows only 'tip'.
    ASSERT_TRUE(item_->set_tooltip(std::string("tip\0cut", 7)));
    item_->set_title("Recording");
    ASSERT_TRUE(item_->set_icon(RgbaIcon{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}));
  });
  // One set_title gives both NewTitle and XAyatanaNewLabel; the label signal carries the title and
  // an empty second string.
  ASSERT_TRUE(host_->wait_for_signal("XAyatanaNewLabel", 1, 5s));
  ASSERT_TRUE(host_->wait_for_signal("NewIcon", 1, 5s));
  ASSERT_TRUE(host_->wait_for_signal("NewToolTip", 1, 5s));
  EXPECT_EQ(host_->signal_count("NewTitle"), 1u);
  EXPECT_EQ(host_->last_signal_arguments("XAyatanaNewLabel"), "('Recording', '')");
  EXPECT_EQ(host_->property("Title"), "'Recording'");
  EXPECT_EQ(host_->property("XAyatanaLabel"), "'Recording'");
  EXPECT_EQ(host_->property("ToolTip"), "('', [], 'tip', '')");
  auto pixmaps = host_->icon_pixmaps();
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(pixmaps->size(), 1u);
  EXPECT_EQ((*pixmaps)[0].width, 2);
  EXPECT_EQ((*pixmaps)[0].height, 1);
  // RGBA 1,2,3,4 becomes ARGB32 in network byte order: 4,1,2,3.
  EXPECT_EQ((*pixmaps)[0].argb, (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
}

TEST_F(StatusItemBus, RefusesAnIconWhoseBufferDoesNotFitItsSize) {
  build();
  main_->run([this] {
    // A 1×1 icon needs 4 bytes and gets 3; a 2×1 icon needs 8 and gets 4. Both must be refused.
    for (auto icon : {RgbaIcon{{1, 2, 3}, 1, 1}, RgbaIcon{{1, 2, 3, 4}, 2, 1}}) {
      auto set = item_->set_icon(icon);
      EXPECT_FALSE(set);
    }
  });
}

TEST_F(StatusItemBus, LayoutShowsTheMenuTreeWithDbusmenuProperties) {
  Menu menu;
  MenuItem open("open", "Open_File", true);
  CheckMenuItem rec("rec", "Record", false, true);
  Submenu more("more", "More", true);
  MenuItem inner("inner", "Inner", true);
  Separator line;
  ASSERT_TRUE(more.append(inner));
  for (const native_menu::MenuElement* e :
       std::initializer_list<const native_menu::MenuElement*>{&open, &rec, &line, &more}) {
    ASSERT_TRUE(menu.node()->append(e->node()));
  }
  ASSERT_TRUE(host_->start_watcher());
  build({.menu = menu});
  ASSERT_TRUE(host_->wait_for_registration(1, 5s));
  auto layout = host_->layout();
  ASSERT_TRUE(layout);
  // The root has id 0 and shows its children as a submenu.
  EXPECT_EQ(layout->id, 0);
  EXPECT_EQ(layout->property("children-display"), "'submenu'");
  ASSERT_EQ(layout->children.size(), 4u);
  const auto& items = layout->children;
  // 'Open_File' is exported as 'Open__File': a single underscore is doubled, since in dbusmenu a
  // lone one marks a mnemonic.
  EXPECT_EQ(items[0].property("label"), "'Open__File'");
  EXPECT_EQ(items[0].property("enabled"), "true");
  // rec was made with a third argument of false and a fourth of true; it shows up as toggle-state
  // 1 and enabled false.
  EXPECT_EQ(items[1].property("toggle-type"), "'checkmark'");
  EXPECT_EQ(items[1].property("toggle-state"), "1");
  EXPECT_EQ(items[1].property("enabled"), "false");
  EXPECT_EQ(items[2].property("type"), "'separator'");
  EXPECT_EQ(items[3].property("children-display"), "'submenu'");
  ASSERT_EQ(items[3].children.size(), 1u);
  EXPECT_EQ(items[3].children[0].property("label"), "'Inner'");
  EXPECT_EQ(host_->menu_property(items[0].id, "label"), "'Open__File'");
}

TEST_F(StatusItemBus, ClickedEventFlipsACheckItemThenQueuesTheClick) {
  Menu menu;
  CheckMenuItem rec("rec", "Record", true, false);
  MenuItem open("open", "Open", true);
  ASSERT_TRUE(menu.append(rec));
  ASSERT_TRUE(menu.append(open));
  ASSERT_TRUE(host_->start_watcher());
  build({.menu = menu});
  ASSERT_TRUE(host_->wait_for_registration(1, 5s));
  auto layout = host_->layout();
  ASSERT_TRUE(layout);
  // A default menu_event is a click. The unchecked item flips to checked, the click is queued with
  // the item's id, and an ItemsPropertiesUpdated signal carries toggle-state 1.
  ASSERT_TRUE(host_->menu_event(find_menu_id(*layout, "Record")));
  auto click = native_menu::menu_events().receive();
  ASSERT_TRUE(click);
  EXPECT_EQ(click->id, "rec");
  ASSERT_TRUE(host_->wait_for_signal("ItemsPropertiesUpdated", 1, 5s));
  EXPECT_NE(host_->last_signal_arguments("ItemsPropertiesUpdated").find("'toggle-state': <1>"),
            std::string::npos)
      << host_->last_signal_arguments("ItemsPropertiesUpdated");
  bool checked = false;
  main_->run([&] { checked = rec.is_checked(); });
  EXPECT_TRUE(checked);

  // Events that are not clicks, and unknown ids, queue nothing.
  EXPECT_TRUE(host_->menu_event(find_menu_id(*layout, "Open"), "hovered"));
  EXPECT_FALSE(host_->menu_event(987654));
  // In a group, the known id is still clicked, and only the unknown one comes back in the error
  // list.
  auto errors = host_->menu_event_group({find_menu_id(*layout, "Open"), 987654});
  ASSERT_TRUE(errors);
  EXPECT_EQ(*errors, std::vector<std::int32_t>{987654});
  click = native_menu::menu_events().receive();
  ASSERT_TRUE(click);
  EXPECT_EQ(click->id, "open");
  EXPECT_FALSE(native_menu::menu_events().try_receive());
  EXPECT_TRUE(host_->about_to_show(0));
}

TEST_F(StatusItemBus, HostClicksOnTheIconBecomeMouseEvents) {
  ASSERT_TRUE(host_->start_watcher());
  build();
  ASSERT_TRUE(host_->wait_for_registration(1, 5s));
  // Six events, two per call, arrive in call order, each with the default item id. A single
  // activate gives no double click.
  ASSERT_TRUE(host_->context_menu());
  ASSERT_TRUE(host_->secondary_activate());
  ASSERT_TRUE(host_->activate(3, 4));
  struct Expected {
    MouseEvent::Kind kind;
    MouseButton button;
    ButtonState state;
  };
  const Expected expected[] = {
      {MouseEvent::Kind::Click, MouseButton::Right, ButtonState::Down},
      {MouseEvent::Kind::Click, MouseButton::Right, ButtonState::Up},
      {MouseEvent::Kind::Click, MouseButton::Middle, ButtonState::Down},
      {MouseEvent::Kind::Click, MouseButton::Middle, ButtonState::Up},
      {MouseEvent::Kind::Click, MouseButton::Left, ButtonState::Down},
      {MouseEvent::Kind::Click, MouseButton::Left, ButtonState::Up},
  };
  for (const auto& e : expected) {
    auto event = mouse_events().receive();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, e.kind);
    EXPECT_EQ(event->button, e.button);
    EXPECT_EQ(event->state, e.state);
    EXPECT_EQ(event->id, "norvale-tray");
  }
}

TEST_F(StatusItemBus, ABurstOfChangesInOnePassSendsOneSignalOfEachKind) {
  Menu menu;
  ASSERT_TRUE(host_->start_watcher());
  build({.menu = menu});
  ASSERT_TRUE(host_->wait_for_registration(1, 5s));
  settle();
  std::vector<MenuItem> items;
  main_->run([&] {
    // Two hundred appends in one main-thread pass; the settle below must see exactly one
    // LayoutUpdated for all of them.
    for (int i = 0; i < 200; ++i) {
      items.emplace_back("i" + std::to_string(i), "Item", true);
      ASSERT_TRUE(menu.append(items.back()));
    }
  });
  settle();
  // Counts are totals since build; settle's own NewTitle signals add nothing to them.
  EXPECT_EQ(host_->signal_count("LayoutUpdated"), 1u);
  main_->run([&] {
    for (auto& item : items) item.set_text("Renamed");
    // Renaming every item and setting fifty tooltips in one pass must give one
    // ItemsPropertiesUpdated and one NewToolTip, and no further LayoutUpdated.
    for (int i = 0; i < 50; ++i) (void)item_->set_tooltip("tip " + std::to_string(i));
  });
  settle();
  EXPECT_EQ(host_->signal_count("LayoutUpdated"), 1u);
  EXPECT_EQ(host_->signal_count("ItemsPropertiesUpdated"), 1u);
  EXPECT_EQ(host_->signal_count("NewToolTip"), 1u);
  auto layout = host_->layout();
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->children.size(), 200u);
  EXPECT_EQ(layout->children[199].property("label"), "'Renamed'");
}

TEST_F(StatusItemBus, ShowingAnotherMenuReplacesTheExportedTree) {
  Menu first;
  MenuItem a("a", "A", true);
  ASSERT_TRUE(first.append(a));
  ASSERT_TRUE(host_->start_watcher());
  build({.menu = first});
  ASSERT_TRUE(host_->wait_for_registration(1, 5s));
  Menu second;
  MenuItem b("b", "B", true);
  MenuItem c("c", "C", true);
  ASSERT_TRUE(second.append(b));
  ASSERT_TRUE(second.append(c));
  std::uint32_t before = 0;
  // layout fills the out-pointer with the layout revision, which must grow when the menu is
  // replaced.
  ASSERT_TRUE(host_->layout(&before));
  main_->run([&] { item_->set_menu(second); });
  ASSERT_TRUE(host_->wait_for_signal("LayoutUpdated", 1, 5s));
  std::uint32_t after = 0;
  auto layout = host_->layout(&after);
  ASSERT_TRUE(layout);
  EXPECT_GT(after, before);
  ASSERT_EQ(layout->children.size(), 2u);
  EXPECT_EQ(layout->children[0].property("label"), "'B'");
  // The old tree no longer reaches the host.
  main_->run([&] { a.set_text("gone"); });
  // settle makes sure that any signal caused by the change would have arrived before the count is
  // read.
  settle();
  EXPECT_EQ(host_->signal_count("ItemsPropertiesUpdated"), 0u);
}

}  // namespace
}  // namespace norvale::status_item
