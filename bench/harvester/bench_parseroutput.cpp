// Reading parser output on the GUI thread. Goals: a page of 10 000 links in under 1 s, and
// output nested 100 000 levels deep refused in under 50 ms.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include "harvester/streamharvester.h"

namespace {
// arg() puts the same number in both %1 marks, so item 7 is named "Stream 7" and its url ends in
// /7; no two links are alike.
QString links(int count)
{
    QString out = QStringLiteral("<streams>");
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("<item><name>Stream %1</name><url>http://radio.example/%1</url>"
                              "<descr>a station</descr></item>").arg(i);
    return out + QStringLiteral("</streams>");
}

// Every opening tag has its closing one, so depth is what sets this apart from an ordinary item:
// depth 2 puts two opening and two closing b tags inside descr.
QString nested(int depth)
{
    return QStringLiteral("<streams><item><name>a</name><url>http://a/1</url><descr>")
        + QStringLiteral("<b>").repeated(depth) + QStringLiteral("</b>").repeated(depth)
        + QStringLiteral("</descr></item></streams>");
}

// The argument is built before the clock starts, so only the harvester's call is timed. A result
// other than the expected one aborts through qFatal and yields no time.
double millis(QString output, bool expected)
{
    StreamHarvester h;
    QElapsedTimer t;
    t.start();
    const bool ok = h.externalParserLoadUrl(output);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (ok != expected)
        qFatal("unexpected result");
    return ms;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double page = millis(links(10000), true);
    const double deep = millis(nested(100000), false);
    std::printf("10 000 links: %.1f ms (goal < 1000)\n", page);
    std::printf("100 000 levels refused: %.1f ms (goal < 50)\n", deep);
    return page < 1000 && deep < 50 ? 0 : 1;
}
