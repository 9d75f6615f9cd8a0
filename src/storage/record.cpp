/*
 * Sets where the record was found; its values start default-built.
 */
#include "record.h"

Record::Record(int position, int length)
    : position(position)
    , length(length)
{
}
