#pragma once
// Large buffers taken from the OS in whole pages and handed straight back on release, so that
// a burst of them leaves nothing resident once they are gone (the C heap keeps freed memory
// for reuse, and returns it late or never).

#include <cstddef>

namespace kelvora::platform {

// `bytes` of zeroed, writable memory; throws std::bad_alloc when the OS refuses.
void* allocate_pages(std::size_t bytes);
// Gives back what allocate_pages returned, with the same `bytes`. Null does nothing.
void release_pages(void* p, std::size_t bytes) noexcept;

}  // namespace kelvora::platform
