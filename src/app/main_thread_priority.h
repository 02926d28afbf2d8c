#pragma once
// The main thread runs the 10 ms control loop: give it what precedence an ordinary desktop user may have.
// A short time slice, so that it runs as soon as its timer fires even when other programs keep the cores
// busy; then a raised priority: first the system's own call (granted where the user has a nice limit, and on
// Windows always); where that is refused and the desktop runs RealtimeKit, the request goes to it over the
// system bus without waiting for the answer. Nothing here is required: a refusal leaves the program as it
// was.

namespace app {

void AskForMainThreadPrecedence();

} // namespace app
