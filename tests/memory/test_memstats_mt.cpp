// Call-source tracking from several threads with protection on: every
// allocation is counted once, in the record of its own thread's stack, while
// reports sort and walk the same lists.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zel.h"

namespace {

const Zel_Fstack_Fun_Desc kFuns[] = {{"main (void)"}, {"worker 0"},    {"worker 1"},     {"worker 2"},
                                     {"worker 3"},    {"step (void)"}, {"alloc (void)"}, {"thread_start (void)"}};

TEST(MemTrackThreads, EveryAllocationIsCountedOnceInItsThreadsRecord) {
    zel_mem_init();
    Zel_Mem_Prot_Enable();
    Zel_Catmem_Desc *cat = nullptr;
    ASSERT_EQ(Zel_Catmem_Register("threaded probe", 8, nullptr, &cat), 1);
    ZelE_Mem_Src_Track = 1;
    ZelE_Mem_Src_Track_Object_Set = 1;
    snprintf(ZelE_Mem_Src_Track_Object, sizeof ZelE_Mem_Src_Track_Object, "%s", "threaded probe");
    constexpr int kThreads = 4, kSteps = 3000;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, cat] {
            // Stack: main > thread_start > worker t > step > alloc; the
            // record names "worker t", "thread_start" and "main" and tells
            // the threads apart by "worker t".
            Zel_Fstack_Entry e[5] = {
                {&kFuns[0], 0, 0}, {&kFuns[7], 0, 0}, {&kFuns[1 + t], 0, 0}, {&kFuns[5], 0, 0}, {&kFuns[6], 0, 0}};
            int32_t *depth = zel_oe_fstack_size();
            for (auto &entry : e) zel_oe_fstack()[(*depth)++ % ZELC_FSTACK_SLOTS] = &entry;
            for (int i = 0; i < kSteps; ++i) {
                void *p = Zel_Catmem_Alloc(cat, 1 + i % 3);
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(Zel_Catmem_Dealloc(p), 1);
            }
            *depth -= 5;
        });
    }
    // Reports run meanwhile on this thread.
    std::thread reporter([&] {
        while (!done.load()) {
            Zel_Ll text;
            Zel_Catmem_Src_Report(cat, &text);
            Zel_Textlist_Lines_Dealloc(&text);
        }
    });
    for (auto &th : threads) th.join();
    done = true;
    reporter.join();
    ZelE_Mem_Src_Track = 0;

    const int64_t per_thread_objects = (int64_t)(kSteps / 3) * (1 + 2 + 3);
    for (Zel_Ll *list : {&cat->source_list, &cat->sink_list}) {
        ASSERT_EQ(list->count, kThreads);
        std::vector<bool> seen(kThreads, false);
        for (Zel_Ll_Cell *c = list->head; c; c = c->next) {
            const auto *r = static_cast<const Zel_Call_Src *>(c->element);
            ASSERT_EQ(r->length, 3);
            EXPECT_EQ(r->names[2], kFuns[0].name);
            const int t = std::string(r->names[0]).back() - '0';
            ASSERT_TRUE(t >= 0 && t < kThreads);
            EXPECT_FALSE(seen[(size_t)t]);
            seen[(size_t)t] = true;
            EXPECT_EQ(r->call_count, kSteps);
            EXPECT_EQ(r->object_count, per_thread_objects);
        }
    }
}

}  // namespace
