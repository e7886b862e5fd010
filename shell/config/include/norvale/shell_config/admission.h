// The admission check of a page command against the grant tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/result.h"
#include "norvale/shell_config/command_grants.h"
#include "norvale/webview/context.h"

namespace norvale::shell_config {

// The grants of `allowed` that admit the call, or webview::refusal_text when the
// call matches a grant of `denied`, its name (compared byte for byte) has no
// key in `allowed`, or no grant of its key admits it.
Result<std::vector<const CommandGrant*>> check_command(const CommandGrantTable& allowed,
                                                       const CommandGrantTable& denied,
                                                       const webview::CommandCall& call);

// The same decision without collecting the grants; allocates nothing.
bool is_admitted(const CommandGrantTable& allowed, const CommandGrantTable& denied,
                 const webview::CommandCall& call);

}  // namespace norvale::shell_config
