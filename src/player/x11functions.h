#pragma once

// Thin wrappers around the Xlib calls of the video window, on the display Qt uses.
// Without an X11 display (e.g. the offscreen platform) they do nothing.

struct _XDisplay;
// Xlib's display of the connection Qt uses; null without an X11 display.
_XDisplay *x11AppDisplay();

// XGrabKeyboard result (0 = GrabSuccess); -1 when there is no X11 display.
int myX11GrabKeyboard(unsigned window);
void myX11UngrabKeyboard();
void myX11MapWindow(unsigned window);
void myX11UnmapWindow(unsigned window);
