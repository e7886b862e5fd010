// Recordings as the replay page receives them.
#pragma once

#include <optional>
#include <string>

#include "recording_file.h"

namespace norvale::shell {

// A JSON object whose "rrweb" member is the array of recorded events, held as
// compact JSON text: recordings run to hundreds of megabytes, and text costs
// its size once, where a tree of nodes costs several times that.
struct ReplayPayload {
  std::string json;
};

// Turns one JSON value, as the recording's reader left it, into a replay payload:
// an array becomes {"console":[],"meta":{},"network":[],"rrweb":<array>}; an
// object with an "rrweb" array is kept; an object with an "events" array gets
// "rrweb" set to a copy of it; anything else is not a recording.
//
// Only the top level is rewritten, from the members the reader noted: they
// come out in sorted key order, a repeated key keeps its last value (as
// JSON.parse does), and each member's value is copied as it stands.
std::optional<ReplayPayload> normalize_replay_payload(CompactJson json);

}  // namespace norvale::shell
