/*
 * Fetches the X display Qt already has open and issues keyboard-grab and window-mapping requests
 * on it. Each wrapper asks for the display anew and skips its request when there is none.
 */
#include "player/x11functions.h"

#include "common/diagnostics.h"

#include <QGuiApplication>

// Xlib's macros (None, Bool, Status, ...) clash with Qt: keep them in this file only.
#include <X11/Xlib.h>

_XDisplay *x11AppDisplay()
{
    if (!qGuiApp)
        return nullptr;
    // On a platform other than X11 the interface is null, and the callers then get a null display.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}


int myX11GrabKeyboard(unsigned window)
{
    Display *display = x11AppDisplay();
    if (!display)
        return -1;
    // With owner_events True, keys meant for this client's own windows still arrive there as
    // usual.
    const int result = XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    const char *text = nullptr;
    switch (result) {
    case AlreadyGrabbed: text = "Quivaner: AlreadyGrabbed"; break;
    case GrabInvalidTime: text = "Quivaner: GrabInvalidTime"; break;
    case GrabNotViewable: text = "Quivaner: GrabNotViewable"; break;
    case GrabFrozen: text = "Quivaner: GrabFrozen"; break;
    default: break;
    }
    if (text)
        Diagnostics::outputLine(QString::fromLatin1(text));
    return result;
}

void myX11UngrabKeyboard()
{
    if (Display *display = x11AppDisplay())
        XUngrabKeyboard(display, CurrentTime);
}

void myX11MapWindow(unsigned window)
{
    if (Display *display = x11AppDisplay()) {
        XMapWindow(display, window);
        // Xlib buffers requests; the flush sends the mapping now instead of with some later
        // request.
        XFlush(display);
    }
}

void myX11UnmapWindow(unsigned window)
{
    if (Display *display = x11AppDisplay()) {
        XUnmapWindow(display, window);
        XFlush(display);
    }
}
