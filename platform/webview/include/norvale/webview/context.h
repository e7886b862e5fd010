// What the framework needs from an application's start-up configuration.
//
// The application builds its context once (shell/config implements this
// interface) and hands it to the framework's build step; from then on the
// framework only reads it, from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/rgba_icon.h"
#include "norvale/url/url.h"

namespace norvale::webview {

// Where the calling page comes from: the framework's built-in origin
// (kLocalOriginPrefix), or the URL the calling webview shows.
struct PageOrigin {
  bool local = false;
  const url::Url* remote = nullptr;  // set when !local
};

struct CommandCall {
  std::string_view command;  // exactly as the page sent it
  std::string_view window_label;
  std::string_view webview_label;
  PageOrigin origin;
};

// Admitted, or refused with the text that rejects the page's promise
// (refusal_text).
struct Admission {
  bool admitted = false;
  std::string refusal;
};

// "Command {name} not allowed by ACL", with the name as the page sent it: the
// refusal of a command that no grant admits.
std::string refusal_text(std::string_view command);

class ApplicationContext {
 public:
  virtual ~ApplicationContext() = default;

  virtual std::string_view product_name() const = 0;
  virtual std::string_view version_text() const = 0;
  // Reverse-DNS application identifier; names the GtkApplication and the
  // single-instance socket.
  virtual std::string_view app_identifier() const = 0;

  // Default icon of every window.
  virtual const RgbaIcon& window_icon() const = 0;

  // The built-in page table, served under kLocalOriginPrefix: the page's
  // (decompressed) bytes, or nothing for a path not in the table.
  virtual std::optional<std::string> asset(std::string_view path) const = 0;

  // When true, `global_api_scripts` are injected into every page, in order.
  virtual bool global_page_api() const = 0;
  virtual std::span<const std::string_view> global_api_scripts() const = 0;

  // JSON text of an extension's settings (e.g. "shell" -> {"open":true}), or nothing.
  virtual std::optional<std::string> extension_settings(std::string_view extension) const = 0;

  // The admission check for every page command but the framework's internal
  // fetch of queued data. Must not allocate on the admitted path.
  virtual Admission admit(const CommandCall& call) const = 0;

  // True when the application's own commands (names without the "plugin:"
  // prefix) go through `admit` from built-in pages too; from remote pages they
  // always do. Commands with the prefix always go through it.
  virtual bool app_manifest_present() const { return true; }
};

}  // namespace norvale::webview
