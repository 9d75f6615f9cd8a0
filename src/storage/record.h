#pragma once

#include "storage/packedvalues.h"

// One stored record: an ordered list of text values, packed (a long list is held once and small).
// Position and length only remember where the loader found the record in its file.
struct Record
{
    Record(int position, int length);

    int position;
    int length;
    PackedValues values;
};
