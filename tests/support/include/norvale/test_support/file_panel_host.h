// Answers a program's file panels in place of the user, on the session bus
// named by DBUS_SESSION_BUS_ADDRESS (create the GuiSession first).
//
// A program of ours started with `environment()` (or a test process that sets
// it) shows no GTK panel: each panel arrives here as the program described it,
// and the test answers it. Everything around the panel runs as it does for
// users; what GTK's panel itself does is left to the tests that type into one.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvale::test {

struct PanelFilter {
  std::string name;
  std::vector<std::string> extensions;

  bool operator==(const PanelFilter&) const = default;
};

struct PanelRequest {
  std::string kind;  // "save" or "open"
  std::string title;
  std::string name;        // what a save panel's name field holds
  std::string folder_uri;  // where the panel opens, when the program chose
  std::vector<PanelFilter> filters;

  std::size_t id = 0;
};

class FilePanelHost {
 public:
  FilePanelHost();
  ~FilePanelHost();  // cancels the panels still open
  FilePanelHost(const FilePanelHost&) = delete;
  FilePanelHost& operator=(const FilePanelHost&) = delete;

  bool ok() const;
  const std::string& error() const;

  // The variables that send a program's panels here.
  std::map<std::string, std::optional<std::string>> environment() const;

  // The next panel shown, in the order they came, or nothing after `timeout`.
  std::optional<PanelRequest> next_panel(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // The user's answer to a panel: a chosen location, or a cancel.
  void choose(const PanelRequest& panel, const std::filesystem::path& file);
  void cancel(const PanelRequest& panel);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace norvale::test
