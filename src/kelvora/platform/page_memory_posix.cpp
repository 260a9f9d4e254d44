/*
 * Maps private anonymous pages for each allocation and unmaps them on release. A zero size is
 * mapped and unmapped as one byte, because mmap rejects length 0.
 */
#include <sys/mman.h>

#include <new>

#include "kelvora/platform/page_memory.h"

namespace kelvora::platform {

void* allocate_pages(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void release_pages(void* p, std::size_t bytes) noexcept {
    if (p)
        ::munmap(p, bytes == 0 ? 1 : bytes);
}

}  // namespace kelvora::platform
