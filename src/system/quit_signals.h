#pragma once

namespace zc {

// Makes SIGTERM, SIGINT and SIGHUP end the application's event loop, so that
// the program closes its store properly when the system or the desktop
// session ends it. Call once, after the application object exists.
void quit_on_termination_signals();

// Whether such a signal has arrived. An event loop started after it (the
// main loop after a modal window's) would run on, so check before starting
// one.
bool termination_requested();

} // namespace zc
