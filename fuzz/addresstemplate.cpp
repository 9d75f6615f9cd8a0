// Addresses of a stream list with templates ("<:label::default:>"), the values the user types
// into them, and the address the player gets. A stream list may come from anywhere.
#include <QCoreApplication>
#include <QString>

#include <cstdint>

#include "browser/addresstemplate.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzzinput::parts(data, size, 8);
    const QString original = QString::fromUtf8(parts.first());

    // Keeping every default must give the address back unchanged.
    QString kept = original;
    bool cancelled = false;
    const bool found = AddressTemplate::edit(
        kept, [](QString &, const QString &, bool &) {}, cancelled);
    if (kept != original || cancelled)
        __builtin_trap();

    // The user's values in turn; an empty part cancels.
    QString address = original;
    qsizetype next = 1;
    AddressTemplate::edit(
        address,
        [&](QString &value, const QString &, bool &cancel) {
            if (next >= parts.size())
                return;
            const QByteArray typed = parts.at(next++);
            if (typed.isEmpty())
                cancel = true;
            else
                value = QString::fromUtf8(typed);
        },
        cancelled);
    if (!cancelled && found)
        (void)AddressTemplate::expand(address);
    (void)AddressTemplate::expand(original);
    return 0;
}
