#include "common/heaptrim.h"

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
