#pragma once

namespace zc {

// Hands the memory that the process has freed back to the system. Reading
// the accounts for a window leaves megabytes of freed blocks in the heap,
// which the allocator keeps for later; a seat that then waits at the logon
// screen for hours has no use for them.
void return_free_memory();

} // namespace zc
