#include "display_flush.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace zc {

void flush_display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr)
        xcb_flush(c);
}

} // namespace zc
