// Start-up hygiene that every program runs before anything else.
#pragma once

namespace norvale {

// Ignores SIGPIPE (a write to a closed pipe then fails with EPIPE instead of
// ending the process) and re-opens a closed standard input, output or error on
// /dev/null, so that a later open() can never be handed descriptor 0, 1 or 2 and
// have our own output land in a file we opened.
void prepare_process();

}  // namespace norvale
