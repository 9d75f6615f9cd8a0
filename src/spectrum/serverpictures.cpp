/*
 * Uploads a dark and a lit picture to pixmaps on the X server and paints parts of them into a
 * window with copy requests. upload() is the way in: it checks the window, makes one GC and both
 * pixmaps in that window's depth, or gives nothing. After that setWindow() picks the target,
 * copy() queues requests and flush() sends them, all through the application's own display
 * connection.
 */
#include "spectrum/serverpictures.h"

#include "player/x11functions.h"

#include <QImage>
#include <QtEndian>

// Xlib's macros (None, Bool, Status, ...) clash with Qt: keep them in this file only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {


// A server-side copy of image, in the window's depth; 0 when the server cannot take it as is.
Pixmap uploadPicture(Display *display, Window window, const XWindowAttributes &attributes,
                     GC gc, const QImage &picture)
{
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    XImage *x = XCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                             reinterpret_cast<char *>(image.bits()), unsigned(image.width()),
                             unsigned(image.height()), 32, int(image.bytesPerLine()));
    if (!x)
        return 0;
    Pixmap pixmap = 0;
    // A 24-bit depth may also be packed in 3 bytes a pixel; the QImage rows hold 4, so such a
    // layout is refused and 0 returned.
    if (x->bits_per_pixel == 32) {
        // The pixels are 0xffRRGGBB words in this machine's order; the server converts.
        x->byte_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
        pixmap = XCreatePixmap(display, window, unsigned(image.width()), unsigned(image.height()),
                               unsigned(attributes.depth));
        XPutImage(display, pixmap, gc, x, 0, 0, 0, 0, unsigned(image.width()),
                  unsigned(image.height()));
    }
    // XDestroyImage would also free data, which belongs to the QImage, hence the pointer is
    // cleared first.
    x->data = nullptr; // the image's own
    XDestroyImage(x);
    return pixmap;
}

bool usableWindow(Display *display, Window window, XWindowAttributes &attributes)
{
    if (!window || !XGetWindowAttributes(display, window, &attributes))
        return false;
    // The masks must match 0xRRGGBB words, red in bits 16 to 23; a 30-bit visual already fails on
    // its depth.
    const Visual *visual = attributes.visual;
    return (attributes.depth == 24 || attributes.depth == 32) && visual->red_mask == 0xff0000
        && visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
}

} // namespace

std::unique_ptr<ServerPictures> ServerPictures::upload(unsigned long window, const QImage &dark,
                                                       const QImage &lit)
{
    Display *display = x11AppDisplay();
    if (!display || dark.isNull() || dark.size() != lit.size())
        return nullptr;
    XWindowAttributes attributes;
    if (!usableWindow(display, window, attributes))
        return nullptr;

    std::unique_ptr<ServerPictures> pictures(new ServerPictures);
    pictures->display = display;
    pictures->target = window;
    // XCopyArea needs source and target of equal depth, so setWindow() compares against this.
    pictures->depth = attributes.depth;
    // A first picture to make the GC for the pictures' depth; without graphics exposures a
    // copy sends no event back.
    Pixmap first = XCreatePixmap(display, window, 1, 1, unsigned(attributes.depth));
    XGCValues values;
    values.graphics_exposures = False;
    GC gc = XCreateGC(display, first, GCGraphicsExposures, &values);
    XFreePixmap(display, first);
    pictures->gc = gc;
    pictures->pictures[Dark] = uploadPicture(display, window, attributes, gc, dark);
    pictures->pictures[Lit] = uploadPicture(display, window, attributes, gc, lit);
    // Returning here runs the destructor, which frees the GC and whichever picture did upload.
    if (!pictures->pictures[Dark] || !pictures->pictures[Lit])
        return nullptr;
    XFlush(display);
    return pictures;
}

ServerPictures::~ServerPictures()
{
    auto *d = static_cast<Display *>(display);
    // The connection may be gone with the application.
    if (!d || d != x11AppDisplay())
        return;
    for (Pixmap p : pictures)
        if (p)
            XFreePixmap(d, p);
    if (gc)
        XFreeGC(d, static_cast<GC>(gc));
    XFlush(d);
}

bool ServerPictures::setWindow(unsigned long window)
{
    // After a refusal target is 0, so only a window that was accepted gets true here without
    // asking the server.
    if (window == target)
        return target != 0;
    XWindowAttributes attributes;
    const bool usable = usableWindow(static_cast<Display *>(display), window, attributes)
        && attributes.depth == depth;
    // A target of 0 turns copy() into a no-op.
    target = usable ? window : 0;
    return usable;
}

void ServerPictures::copy(Picture from, const QRect &area, const QPoint &offset)
{
    if (area.isEmpty() || !target)
        return;
    // With area at 10,20 and offset 100,5 the pixels land at 110,25 in the window.
    XCopyArea(static_cast<Display *>(display), pictures[from], target, static_cast<GC>(gc),
              area.x(), area.y(), unsigned(area.width()), unsigned(area.height()),
              area.x() + offset.x(), area.y() + offset.y());
}

void ServerPictures::flush()
{
    XFlush(static_cast<Display *>(display));
}
