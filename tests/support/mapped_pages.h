#pragma once
// Whether memory is still mapped into the process: what tells a buffer given back to the OS
// from one merely forgotten by its owner.

#include <cstddef>

namespace kelvora::testing {

// How many of the pages that hold [p, p + bytes) are mapped in this process (mincore fails
// with ENOMEM on a page that is not).
std::size_t mapped_pages(const void* p, std::size_t bytes);

// The number of pages that hold [p, p + bytes).
std::size_t page_count(const void* p, std::size_t bytes);

}  // namespace kelvora::testing
