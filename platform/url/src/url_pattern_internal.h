// Pieces shared by the files of the URL Pattern layer.
#pragma once

#include <string>
#include <string_view>

#include "norvale/url/url_pattern.h"
#include "url_pattern_matcher.h"

namespace norvale::url {

// Holds one compiled matcher for each of the eight URL components.
struct UrlPattern::Compiled {
  Component protocol, username, password, hostname, port, pathname, search, hash;
};

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
enum class InitType { kPattern, kUrl };
// Returns a new init whose fields start at `defaults` and then take the base URL's values and the
// init's own values. kPattern keeps pattern text, while kUrl canonicalizes each value.
Result<UrlPatternInit> process_url_pattern_init(const UrlPatternInit& init, InitType type,
                                                const std::optional<std::string>& defaults);

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol);

}  // namespace norvale::url
