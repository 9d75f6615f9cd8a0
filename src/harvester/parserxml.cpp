#include "harvester/parserxml.h"

#include <QDomNodeList>

#include <cstdio>

QString firstValue(const QDomElement &element, const QString &name, bool *present)
{
    const QDomNodeList found = element.elementsByTagName(name);
    if (present)
        *present = !found.isEmpty();
    return found.isEmpty() ? QString() : found.item(0).toElement().text();
}

void errText(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}
