#pragma once

#include <QRect>

#include <memory>

class QImage;

// Two pictures of the same size held by the X server and copied from there into a window:
// a frame of the spectrum costs a few copy requests, with no picture sent and no answer
// awaited. Without an X11 display there is nothing to hold them.
class ServerPictures
{
public:
    enum Picture { Dark, Lit };

    // nullptr without an X11 display, for a window whose pixels are not 32-bit true colour,
    // or for pictures of different sizes. The pictures take the window's depth.
    static std::unique_ptr<ServerPictures> upload(unsigned long window, const QImage &dark,
                                                  const QImage &lit);
    ~ServerPictures();
    ServerPictures(const ServerPictures &) = delete;
    ServerPictures &operator=(const ServerPictures &) = delete;

    // Where the copies go from now on: false for a window of another depth (asked of the
    // server only when the window changes).
    bool setWindow(unsigned long window);

    // Copies area of the picture to the window at offset + area's place.
    void copy(Picture from, const QRect &area, const QPoint &offset);
    // Sends the copies asked for so far.
    void flush();

private:
    ServerPictures() = default;

    void *display = nullptr; // Xlib's Display
    void *gc = nullptr;      // Xlib's GC
    unsigned long target = 0;
    int depth = 0;
    unsigned long pictures[2] = {0, 0};
};
