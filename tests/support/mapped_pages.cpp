/*
 * Counts the pages that a byte range spans, then asks mincore about each page in turn. A success
 * counts the page as mapped, ENOMEM counts it as unmapped, and any other failure throws.
 */
#include "support/mapped_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace kelvora::testing {

namespace {

std::uintptr_t page_size() {
    return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
}

std::uintptr_t first_page(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) / page_size() * page_size();
}

}  // namespace

std::size_t page_count(const void* p, std::size_t bytes) {
    // A zero-byte range is taken as one byte so it still lies on a page. With 4096-byte pages, p =
    // 4000 and bytes = 200 give end 4200, first page 0, and (4200 + 4095) / 4096 = 2 pages.
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + (bytes == 0 ? 1 : bytes);
    return static_cast<std::size_t>((end - first_page(p) + page_size() - 1) / page_size());
}

std::size_t mapped_pages(const void* p, std::size_t bytes) {
    std::size_t mapped = 0;
    std::uintptr_t page = first_page(p);
    for (std::size_t i = 0; i < page_count(p, bytes); ++i, page += page_size()) {
        unsigned char resident = 0;
        if (::mincore(reinterpret_cast<void*>(page), page_size(), &resident) == 0)
            ++mapped;
        else if (errno != ENOMEM)
            throw std::runtime_error("mincore failed");
    }
    return mapped;
}

}  // namespace kelvora::testing
