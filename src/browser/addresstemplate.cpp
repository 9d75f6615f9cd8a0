#include "addresstemplate.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// "<:" label "::" default ":>", shortest match.
const QRegularExpression &templateExpression()
{
    static const QRegularExpression expression(QStringLiteral("<:(.*?)::(.*?):>"));
    return expression;
}

} // namespace

QString AddressTemplate::quote(const QString &text)
{
    // A value may be a path ("2011/05"), so "/" and the marks ! * ( ) stay as they are, and
    // "~" is quoted.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "/!*()", "~"));
}

bool AddressTemplate::edit(QString &address, const Editor &editor, bool &cancelled)
{
    cancelled = false;
    bool found = false;
    // A template at position 0 is no template: it ends the search, as no match does.
    const QRegularExpression &expression = templateExpression();
    qsizetype from = 0;
    for (QRegularExpressionMatch m = expression.match(address, from);
         m.hasMatch() && m.capturedStart() > 0; m = expression.match(address, from)) {
        if (cancelled)
            break;
        found = true;
        const QString label = m.captured(1);
        QString value = m.captured(2);
        editor(value, label, cancelled);
        address.replace(m.capturedStart(), m.capturedLength(),
                        QStringLiteral("<:") + label + QStringLiteral("::") + value
                            + QStringLiteral(":>"));
        from = m.capturedStart() + 1;
    }
    return found;
}

QString AddressTemplate::expand(QString address)
{
    const QRegularExpression &expression = templateExpression();
    qsizetype from = 0;
    for (QRegularExpressionMatch m = expression.match(address, from);
         m.hasMatch() && m.capturedStart() > 0; m = expression.match(address, from)) {
        address.replace(m.capturedStart(), m.capturedLength(), quote(m.captured(2)));
        from = m.capturedStart();
    }
    return address;
}
