// Page buffers straight from the OS: zeroed, writable, and unmapped whole on release.
#include <gtest/gtest.h>

#include <cstddef>

#include "kelvora/platform/page_memory.h"
#include "support/mapped_pages.h"

namespace platform = kelvora::platform;
using kelvora::testing::mapped_pages;
using kelvora::testing::page_count;

TEST(PageMemory, ABufferIsZeroedWritableAndUnmappedWholeOnRelease) {
    // A frame, a size that ends inside a page, and the smallest request.
    for (const std::size_t bytes :
         {std::size_t{1920 * 1080 * 3}, std::size_t{10000}, std::size_t{0}}) {
        SCOPED_TRACE(::testing::Message() << bytes << " bytes");
        auto* p = static_cast<unsigned char*>(platform::allocate_pages(bytes));
        ASSERT_NE(p, nullptr);
        const std::size_t last = bytes == 0 ? 0 : bytes - 1;
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[last], 0);
        p[0] = 1;
        p[last] = 2;
        EXPECT_EQ(p[last], 2);
        EXPECT_EQ(mapped_pages(p, bytes), page_count(p, bytes));

        platform::release_pages(p, bytes);
        EXPECT_EQ(mapped_pages(p, bytes), 0u);
    }
    platform::release_pages(nullptr, 4096);  // nothing to give back
}
