#pragma once

namespace HeapTrim {

// Hands the pages of freed memory back to the system. glibc keeps what lies below the top
// of its heap: what the start-up freed (the theme's document, decoders' buffers, the list's
// reading) would stay resident for the whole run otherwise.
void returnFreedMemory();

} // namespace HeapTrim
