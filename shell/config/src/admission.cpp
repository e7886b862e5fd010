/*
 * Decides whether a page's command call passes the grant tables. The call's command name, compared
 * byte for byte, picks a key in each table, and each grant under that key is asked through
 * CommandGrant::admits. A matching denied grant outweighs any allowed grant.
 */
#include "norvale/shell_config/admission.h"

namespace norvale::shell_config {
namespace {

const std::vector<CommandGrant>* grants_for(const CommandGrantTable& table, std::string_view command) {
  auto it = table.find(command);
  return it == table.end() ? nullptr : &it->second;
}

bool any_grant_admits(const CommandGrantTable& table, const webview::CommandCall& call) {
  const std::vector<CommandGrant>* grants = grants_for(table, call.command);
  if (grants == nullptr) return false;
  for (const CommandGrant& grant : *grants) {
    if (grant.admits(call)) return true;
  }
  return false;
}

}  // namespace

bool is_admitted(const CommandGrantTable& allowed, const CommandGrantTable& denied,
                 const webview::CommandCall& call) {
  // Denied is tested first, so a call matched by both tables is refused and the allowed lookup
  // never runs.
  return !any_grant_admits(denied, call) && any_grant_admits(allowed, call);
}

Result<std::vector<const CommandGrant*>> check_command(const CommandGrantTable& allowed,
                                                       const CommandGrantTable& denied,
                                                       const webview::CommandCall& call) {
  if (any_grant_admits(denied, call)) return Error{webview::refusal_text(call.command)};
  std::vector<const CommandGrant*> matched;
  if (const std::vector<CommandGrant>* grants = grants_for(allowed, call.command)) {
    for (const CommandGrant& grant : *grants) {
      if (grant.admits(call)) matched.push_back(&grant);
    }
  }
  // A missing key and a key whose grants all reject the call both end here, with the same refusal
  // text as a denial.
  if (matched.empty()) return Error{webview::refusal_text(call.command)};
  return matched;
}

}  // namespace norvale::shell_config
