// While pages print, a block of the size the PDF engine uses for a moment is
// taken from the heap (not mapped on its own), its memory stays there for the
// next page after it is freed, and a while after the last page the free
// memory goes back to the system.
#include "platform/HeapRetention.h"

#include "EventLoopWait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

// Larger than any block glibc would keep in the heap by its own measure after
// a page (the PDF engine's largest is 16 MB), smaller than what printing keeps.
constexpr size_t kPageBlock = 24u << 20;

} // namespace

TEST(HeapRetention, APagesLargeBlocksStayInTheHeapUntilAWhileAfterTheLastPage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#else
    retainLargeBlocksInHeap();
    releaseFreeHeapWhenIdle(std::chrono::milliseconds(300));

    const struct mallinfo2 before = mallinfo2();
    void *block = std::malloc(kPageBlock);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kPageBlock);
    const struct mallinfo2 holding = mallinfo2();
    EXPECT_LT(holding.hblkhd, before.hblkhd + kPageBlock) << "the block was mapped on its own";
    std::free(block);
    EXPECT_GE(mallinfo2().keepcost, kPageBlock) << "the freed block went back to the system at once";

    // The next page's block is the same memory: the heap does not grow.
    const size_t heap = mallinfo2().arena;
    block = std::malloc(kPageBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().arena, heap);
    std::free(block);

    // No page follows: the free memory goes back.
    EXPECT_TRUE(tolvane::test::waitUntil([] { return mallinfo2().keepcost < kPageBlock / 4; }, 8000))
        << "still kept: " << mallinfo2().keepcost;
#endif
}
