#include "common/heaptrim.h"

// Any C library header names the C library; before one, __GLIBC__ is not defined yet.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace HeapTrim {

void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace HeapTrim
