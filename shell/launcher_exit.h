// Ending the launcher that started the shell, when the shell quits.
#pragma once

namespace norvale::shell {

// Notes the process that started the shell (its parent at this moment), the
// only process the exit hook will ever signal. Called once, first thing at
// start-up.
void remember_launcher();

// Acts at most once per process, whichever quitting road gets here first:
// when NORVALE_LAUNCHED_BY_TRAY is exactly "1" and the launcher noted at
// start-up is still the shell's parent, runs `kill -TERM <launcher>` and waits
// for it. A launcher that has gone makes the shell someone else's child (init,
// or a subreaper such as the session's service manager): that process is never
// signalled. Every failure is ignored: the exit goes ahead regardless.
void kill_launcher_on_exit();

}  // namespace norvale::shell
