// Ending the launcher that started the shell, when the shell quits.
#pragma once

namespace norvale::shell {

// Acts at most once per process, whichever quitting road gets here first:
// when NORVALE_LAUNCHED_BY_TRAY is exactly "1" and the parent is still alive
// (its id above 1), runs `kill -TERM <parent>` and waits for it. Every failure
// is ignored: the exit goes ahead regardless.
void kill_launcher_on_exit();

}  // namespace norvale::shell
