#include <malloc.h>

#include "platform/heap_use.hpp"

namespace mercavo::platform {

void reuse_freed_memory() {
  // Blocks up to 32 MiB (a screen's pixels, a model's copies) from the heap, not from mappings
  // of their own; the heap grows and keeps 16 MiB beyond what is asked at a time.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace mercavo::platform
