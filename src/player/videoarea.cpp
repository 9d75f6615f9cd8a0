/*
 * A native widget that keeps Qt's painting out through its window attributes, a null paint engine
 * and an empty paint handler working together.
 */
#include "player/videoarea.h"

VideoArea::VideoArea(QWidget *parent, const char *name)
    : QWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

QPaintEngine *VideoArea::paintEngine() const
{
    return nullptr;
}

void VideoArea::paintEvent(QPaintEvent *)
{
}
