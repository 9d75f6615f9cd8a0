#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>

// A named font of a theme: face, pixel size already scaled, colour and an optional shadow.
struct ZelvFont
{
    QString name;
    QFont face;
    QColor color = QColor(255, 255, 255);
    QColor shadowColor;       // invalid: no shadow
    QPoint shadowOffset;
};
