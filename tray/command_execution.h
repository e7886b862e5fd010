// process: executes one validated command on the main thread against the
// menu registry, the tray icon and the named icon states.
#pragma once

#include <string>
#include <unordered_map>

#include "command_validation.h"
#include "menu_registry.h"
#include "norvale/common/result.h"
#include "norvale/common/rgba_icon.h"
#include "norvale/native_menu/native_menu.h"

namespace norvale::status_item {
class StatusItem;
}

namespace norvale::tray {

// What a successful command asks of the main loop.
enum class CommandOutcome { Ack, Quit };

// State name to icon, replaced as a whole by "define_states".
using StateIcons = std::unordered_map<std::string, RgbaIcon>;

// The tray icon as commands change it. The program's is the status item; tests
// put a recorder in its place.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual Status set_icon(RgbaIcon image) = 0;
  virtual Status set_tooltip(std::string text) = 0;
  virtual void set_title(std::string text) = 0;
  virtual void set_menu(const native_menu::Menu& menu) = 0;
};

class StatusItemTrayIcon final : public TrayIcon {
 public:
  explicit StatusItemTrayIcon(status_item::StatusItem& item) : item_(item) {}
  Status set_icon(RgbaIcon image) override;
  Status set_tooltip(std::string text) override;
  void set_title(std::string text) override;
  void set_menu(const native_menu::Menu& menu) override;

 private:
  status_item::StatusItem& item_;
};

// The status-bar layer's description of a failure, passed on unchanged.
std::string tray_error_text(const Status& failure);

Result<CommandOutcome> process(ProcessedCommand command, MenuRegistry& registry, TrayIcon& tray,
                               StateIcons& state_icons);

}  // namespace norvale::tray
