// A plain X window of a given size that nobody draws into: the live benchmark hands its id to
// the bare mplayer with -wid, so that both mplayers draw into a window of another client.
//
//     bench_window WIDTH HEIGHT    prints the window's id once it is mapped, ends when
//                                  standard input closes
#include <X11/Xlib.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int width = argc > 2 ? std::atoi(argv[1]) : 0;
    const int height = argc > 2 ? std::atoi(argv[2]) : 0;
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        std::fprintf(stderr, "usage: bench_window WIDTH HEIGHT\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_window: no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    // Black like our video container, and no events of ours beyond the map: whatever the
    // player gets, it gets from the server alone.
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                                              unsigned(height), 0, BlackPixel(display, screen),
                                              BlackPixel(display, screen));
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            break;
    }
    XSelectInput(display, window, NoEventMask);
    XSync(display, False);
    std::printf("%lu\n", static_cast<unsigned long>(window));
    std::fflush(stdout);

    char buffer[256];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    XCloseDisplay(display);
    return 0;
}
