#pragma once
// How the process's memory allocator takes memory from the system.

namespace mercavo::platform {

// For a process that lives for one piece of work: large blocks come from the heap and the heap
// grows in large steps, so memory freed along the way is used again rather than handed back and
// mapped anew (each fresh page costs a fault; reading a screen allocates and frees many
// megabytes, the recognition engines' set-up alone copies its model three times). Untouched
// pages of a step cost nothing; a process that keeps running should not call this.
void reuse_freed_memory();

}  // namespace mercavo::platform
