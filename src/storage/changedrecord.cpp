/*
 * Blanks the values in place, as far as newValues reaches; index stays.
 */
#include "changedrecord.h"

void ChangedRecord::resetState()
{
    changed = false;
    for (qsizetype i = 0; i < newValues.size(); ++i) {
        if (i < oldValues.size())
            oldValues[i] = QString();
        newValues[i] = QString();
    }
}
