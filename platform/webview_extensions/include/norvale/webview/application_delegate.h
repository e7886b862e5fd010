// The application delegate: the object that is asked whether the application
// may terminate when the user quits (the menu's quit item or its shortcut).
//
// An application adds its answer at run time to the delegate's class, which it
// looks up by name; a class takes one method per selector.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace norvale::webview {

inline constexpr std::string_view kApplicationDelegateClassName = "TrellisAppDelegate";
inline constexpr std::string_view kShouldTerminateSelector = "applicationShouldTerminate:";

// Answers of applicationShouldTerminate:; any answer but cancel terminates.
inline constexpr std::uint64_t kTerminateCancel = 0;
inline constexpr std::uint64_t kTerminateNow = 1;

class DelegateClass {
 public:
  // The method gets the object that sent the request (here always null).
  using Method = std::function<std::uint64_t(void* sender)>;

  // Adds `method` under `selector`. False, and nothing changes, when the class
  // already has a method of that selector or the selector is empty.
  bool add_method(std::string_view selector, Method method);

 private:
  DelegateClass() = default;
  friend DelegateClass* find_delegate_class(std::string_view name);
};

// The class registered under `name`, or null.
DelegateClass* find_delegate_class(std::string_view name);

// Quitting: asks applicationShouldTerminate: when the delegate has it. Unless
// it answers cancel, the process then ends at once with status 0 (after the
// framework's own clean-ups, not the run-event callback). Main thread.
void request_termination();

// A clean-up that must run when the process ends through request_termination
// (it skips static destructors). Main thread.
void at_termination(std::function<void()> cleanup);

}  // namespace norvale::webview
