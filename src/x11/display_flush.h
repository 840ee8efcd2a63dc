#pragma once

namespace zc {

// Sends the requests the program has made of the X server so far (a window
// to map, say) without waiting for anything: the server and the window
// manager act on them while the program goes on. Nothing without X.
void flush_display();

} // namespace zc
