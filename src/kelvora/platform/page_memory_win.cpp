#include <windows.h>

#include <new>

#include "kelvora/platform/page_memory.h"

namespace kelvora::platform {

void* allocate_pages(std::size_t bytes) {
    void* p =
        ::VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release_pages(void* p, std::size_t) noexcept {
    // A whole reservation goes at once: the size must be 0 with MEM_RELEASE.
    if (p)
        ::VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace kelvora::platform
