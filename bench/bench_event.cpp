// Event queue, timers and function stacks against the peers a user would
// pick instead, in the same run:
//   - cross-thread enqueue-to-run throughput with 1, 4 and 16 producers and
//     enqueue-to-run latency: a std::mutex + std::condition_variable queue,
//     and libuv (uv_async_send over a locked queue) when it is installed;
//   - GAsyncQueue (push per event, one consumer popping) when GLib is
//     installed;
//   - 100k timers with half cancelled (cost, lateness): libuv's timers;
//   - 1000 timers at random 1-200 ms: lateness against the requested
//     deadline, and apart from it the lateness that the library's own rules
//     give (its 20 ms shortest delay, its 10 ms grouping of close timers);
//   - a function-stack push/pop pair: the block found through
//     pthread_getspecific instead of the library's thread-local pointer.
// Run: build with -DZEL_BUILD_BENCH=ON, then build/bench/bench_event;
// bench/event_rounds.py runs the throughput rows in rounds and prints the
// medians of the ratios.  No thread is pinned to a processor.

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#ifdef ZEL_BENCH_HAVE_LIBUV
#include <uv.h>
#endif
#ifdef ZEL_BENCH_HAVE_GLIB
#include <glib.h>
#endif

#include "zel.h"

namespace {

constexpr int64_t kEvents = 1000000;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

// ---- throughput ------------------------------------------------------------

int64_t g_ran = 0;
int64_t g_sum = 0;
Zel_Event_Semaphore *g_done = nullptr;

void ZelCount(void *first, int) {
    g_sum += reinterpret_cast<intptr_t>(first);
    if (++g_ran == kEvents) Zel_Event_Semaphore_Set(g_done);
}

void BM_Throughput_Zel(benchmark::State &state) {
    zel_timer_init();
    zel_event_init();
    const int producers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        g_ran = g_sum = 0;
        g_done = Zel_Event_Semaphore_Create();
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([=] {
                for (int64_t i = 0; i < kEvents / producers; ++i)
                    Zel_Event_Enqueue(ZelCount, reinterpret_cast<void *>(1), 0);
            });
        Zel_Event_Events_Process_Wait(g_done, ZELC_EVENT_WAIT_FOREVER);
        for (auto &t : threads) t.join();
        Zel_Event_Semaphore_Destroy(g_done);
        benchmark::DoNotOptimize(g_sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// The usual hand-written queue: records in a deque under a mutex, a
// condition variable signalled per push, the consumer taking everything
// queued at once.
struct CvQueue {
    struct Rec {
        void (*proc)(void *, int);
        void *first;
        int second;
    };
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Rec> q;
    void Push(void (*proc)(void *, int), void *first, int second) {
        {
            std::lock_guard<std::mutex> lock(mu);
            q.push_back({proc, first, second});
        }
        cv.notify_one();
    }
    // Runs events until stop() says so.
    template <class Stop>
    void Run(Stop stop) {
        std::deque<Rec> local;
        while (!stop()) {
            {
                std::unique_lock<std::mutex> lock(mu);
                cv.wait(lock, [&] { return !q.empty(); });
                local.swap(q);
            }
            for (const Rec &r : local) r.proc(r.first, r.second);
            local.clear();
        }
    }
};

void CvCount(void *first, int) {
    g_sum += reinterpret_cast<intptr_t>(first);
    ++g_ran;
}

void BM_Throughput_MutexCondvar(benchmark::State &state) {
    const int producers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CvQueue queue;
        g_ran = g_sum = 0;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&, producers] {
                for (int64_t i = 0; i < kEvents / producers; ++i) queue.Push(CvCount, reinterpret_cast<void *>(1), 0);
            });
        queue.Run([] { return g_ran == kEvents; });
        for (auto &t : threads) t.join();
        benchmark::DoNotOptimize(g_sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

#ifdef ZEL_BENCH_HAVE_LIBUV
// libuv's cross-thread pattern: a locked queue and uv_async_send to wake the
// loop (sends coalesce), the async callback draining the queue.
struct UvQueue {
    uv_loop_t loop;
    uv_async_t async;
    std::mutex mu;
    std::vector<CvQueue::Rec> q, local;
    int64_t target = 0;
};

void UvDrain(uv_async_t *handle) {
    auto *uq = static_cast<UvQueue *>(handle->data);
    {
        std::lock_guard<std::mutex> lock(uq->mu);
        uq->local.swap(uq->q);
    }
    for (const auto &r : uq->local) r.proc(r.first, r.second);
    uq->local.clear();
    if (g_ran >= uq->target) uv_stop(&uq->loop);
}

void UvPush(UvQueue *uq, void (*proc)(void *, int), void *first, int second) {
    {
        std::lock_guard<std::mutex> lock(uq->mu);
        uq->q.push_back({proc, first, second});
    }
    uv_async_send(&uq->async);
}

void BM_Throughput_Libuv(benchmark::State &state) {
    const int producers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        UvQueue uq;
        uv_loop_init(&uq.loop);
        uv_async_init(&uq.loop, &uq.async, UvDrain);
        uq.async.data = &uq;
        uq.target = kEvents;
        g_ran = g_sum = 0;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&, producers] {
                for (int64_t i = 0; i < kEvents / producers; ++i) UvPush(&uq, CvCount, reinterpret_cast<void *>(1), 0);
            });
        while (g_ran < kEvents) uv_run(&uq.loop, UV_RUN_DEFAULT);
        for (auto &t : threads) t.join();
        uv_close(reinterpret_cast<uv_handle_t *>(&uq.async), nullptr);
        uv_run(&uq.loop, UV_RUN_DEFAULT);
        uv_loop_close(&uq.loop);
        benchmark::DoNotOptimize(g_sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
#endif

#ifdef ZEL_BENCH_HAVE_GLIB
// GLib's cross-thread queue: each producer pushes a pointer, the consumer
// pops them one by one and runs the same procedure.
void BM_Throughput_GAsyncQueue(benchmark::State &state) {
    const int producers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        GAsyncQueue *q = g_async_queue_new();
        g_ran = g_sum = 0;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([=] {
                for (int64_t i = 0; i < kEvents / producers; ++i) g_async_queue_push(q, reinterpret_cast<void *>(1));
            });
        while (g_ran < kEvents) CvCount(g_async_queue_pop(q), 0);
        for (auto &t : threads) t.join();
        g_async_queue_unref(q);
        benchmark::DoNotOptimize(g_sum);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
#endif

// ---- latency ---------------------------------------------------------------
// One producer sends an event carrying its send time every 50 us, so the
// consumer is asleep when most arrive: the time to wake up and run it.

constexpr int kLatencySamples = 20000;
std::vector<double> g_lat;

void LatencyNote(void *first, int last) {
    g_lat.push_back(static_cast<double>(NowNs() - reinterpret_cast<intptr_t>(first)) / 1000.0);
    if (last && g_done != nullptr) Zel_Event_Semaphore_Set(g_done);
}

void Pace() {
    const int64_t until = NowNs() + 50000;
    while (NowNs() < until) std::this_thread::sleep_for(std::chrono::microseconds(20));
}

void ReportLatency(benchmark::State &state) {
    state.counters["median_us"] = Percentile(g_lat, 0.5);
    state.counters["p99_us"] = Percentile(g_lat, 0.99);
}

void BM_Latency_Zel(benchmark::State &state) {
    zel_timer_init();
    zel_event_init();
    for (auto _ : state) {
        g_lat.clear();
        g_lat.reserve(kLatencySamples);
        g_done = Zel_Event_Semaphore_Create();
        std::thread producer([] {
            for (int i = 0; i < kLatencySamples; ++i) {
                Zel_Event_Enqueue(LatencyNote, reinterpret_cast<void *>(NowNs()), i == kLatencySamples - 1);
                Pace();
            }
        });
        Zel_Event_Events_Process_Wait(g_done, ZELC_EVENT_WAIT_FOREVER);
        producer.join();
        Zel_Event_Semaphore_Destroy(g_done);
        g_done = nullptr;
    }
    ReportLatency(state);
}

void BM_Latency_MutexCondvar(benchmark::State &state) {
    for (auto _ : state) {
        g_lat.clear();
        g_lat.reserve(kLatencySamples);
        CvQueue queue;
        std::thread producer([&] {
            for (int i = 0; i < kLatencySamples; ++i) {
                queue.Push(LatencyNote, reinterpret_cast<void *>(NowNs()), 0);
                Pace();
            }
        });
        queue.Run([] { return g_lat.size() == static_cast<size_t>(kLatencySamples); });
        producer.join();
    }
    ReportLatency(state);
}

#ifdef ZEL_BENCH_HAVE_LIBUV
void LatencyCount(void *first, int last) {
    LatencyNote(first, 0);
    if (last) g_ran = 1;
}

void BM_Latency_Libuv(benchmark::State &state) {
    for (auto _ : state) {
        g_lat.clear();
        g_lat.reserve(kLatencySamples);
        g_ran = 0;
        UvQueue uq;
        uv_loop_init(&uq.loop);
        uv_async_init(&uq.loop, &uq.async, UvDrain);
        uq.async.data = &uq;
        uq.target = 1;
        std::thread producer([&] {
            for (int i = 0; i < kLatencySamples; ++i) {
                UvPush(&uq, LatencyCount, reinterpret_cast<void *>(NowNs()), i == kLatencySamples - 1);
                Pace();
            }
        });
        while (g_ran < 1) uv_run(&uq.loop, UV_RUN_DEFAULT);
        producer.join();
        uv_close(reinterpret_cast<uv_handle_t *>(&uq.async), nullptr);
        uv_run(&uq.loop, UV_RUN_DEFAULT);
        uv_loop_close(&uq.loop);
    }
    ReportLatency(state);
}
#endif

// ---- timers ----------------------------------------------------------------
// 100k timers with delays spread over 0.25 .. 1.25 s (the first is due
// after all are scheduled and half cancelled), every other one
// cancelled at once.  "cost_us_per_timer" is the CPU spent scheduling and
// cancelling; lateness is firing time minus deadline (negative: delivered
// early within the 10 ms grouping).

constexpr int kTimers = 100000;
std::vector<double> g_due, g_late;
size_t g_fired_count = 0;

std::vector<double> TimerDelays() {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> d(0.25, 1.25);
    std::vector<double> v(kTimers);
    for (double &x : v) x = d(rng);
    return v;
}

double NowS() { return static_cast<double>(NowNs()) * 1e-9; }

void ZelTimerFired() {
    const auto i = reinterpret_cast<intptr_t>(Zel_Timer_Code_Get());
    g_late.push_back((NowS() - g_due[i]) * 1000.0);
    if (++g_fired_count == kTimers / 2) Zel_Event_Semaphore_Set(g_done);
}

void ReportTimers(benchmark::State &state, double cost_s) {
    state.counters["cost_us_per_timer"] = cost_s * 1e6 / (kTimers * 1.5);
    state.counters["late_median_ms"] = Percentile(g_late, 0.5);
    state.counters["late_p99_ms"] = Percentile(g_late, 0.99);
    state.counters["late_max_ms"] = Percentile(g_late, 1.0);
    state.counters["early_max_ms"] = -Percentile(g_late, 0.0);
    state.counters["fired"] = static_cast<double>(g_late.size());
}

void BM_Timers_Zel(benchmark::State &state) {
    zel_timer_init();
    zel_event_init();
    const std::vector<double> delays = TimerDelays();
    double cost = 0;
    for (auto _ : state) {
        g_due.assign(kTimers, 0.0);
        g_late.clear();
        g_late.reserve(kTimers);
        g_fired_count = 0;
        g_done = Zel_Event_Semaphore_Create();
        std::vector<int> ids(kTimers);
        const int64_t t0 = NowNs();
        for (int i = 0; i < kTimers; ++i) {
            g_due[i] = NowS() + delays[i];
            ids[i] = Zel_Timer_Schedule(delays[i], ZelTimerFired, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        }
        for (int i = 0; i < kTimers; i += 2) Zel_Timer_Cancel(ids[i]);
        cost = static_cast<double>(NowNs() - t0) * 1e-9;
        Zel_Event_Events_Process_Wait(g_done, ZELC_EVENT_WAIT_FOREVER);
        Zel_Event_Semaphore_Destroy(g_done);
        g_done = nullptr;
    }
    ReportTimers(state, cost);
    zel_timer_cleanup();
}

#ifdef ZEL_BENCH_HAVE_LIBUV
void UvTimerFired(uv_timer_t *t) {
    const auto i = reinterpret_cast<intptr_t>(t->data);
    g_late.push_back((NowS() - g_due[i]) * 1000.0);
}

void BM_Timers_Libuv(benchmark::State &state) {
    const std::vector<double> delays = TimerDelays();
    double cost = 0;
    for (auto _ : state) {
        uv_loop_t loop;
        uv_loop_init(&loop);
        std::vector<uv_timer_t> timers(kTimers);
        g_due.assign(kTimers, 0.0);
        g_late.clear();
        g_late.reserve(kTimers);
        const int64_t t0 = NowNs();
        for (int i = 0; i < kTimers; ++i) {
            uv_timer_init(&loop, &timers[i]);
            timers[i].data = reinterpret_cast<void *>(static_cast<intptr_t>(i));
            uv_update_time(&loop);  // libuv measures from its cached loop time
            g_due[i] = NowS() + delays[i];
            uv_timer_start(&timers[i], UvTimerFired, static_cast<uint64_t>(delays[i] * 1000.0 + 0.5), 0);
        }
        for (int i = 0; i < kTimers; i += 2) uv_timer_stop(&timers[i]);
        cost = static_cast<double>(NowNs() - t0) * 1e-9;
        uv_run(&loop, UV_RUN_DEFAULT);
        for (auto &t : timers) uv_close(reinterpret_cast<uv_handle_t *>(&t), nullptr);
        uv_run(&loop, UV_RUN_DEFAULT);
        uv_loop_close(&loop);
    }
    ReportTimers(state, cost);
}
#endif

// ---- punctuality: 1000 timers at random 1 .. 200 ms -------------------------
// All scheduled at once from the loop thread.  "late_*" is firing time minus
// the requested deadline; "ge20_*" the same for delays of 20 ms or more (the
// shortest delay the library arms); "rule_*" is firing time minus the
// deadline the library's rules give: the requested delay raised to 20 ms.
// The 10 ms grouping of close timers may deliver a timer up to 10 ms early
// ("early_max_ms"); rule lateness does not count that as punctuality.

constexpr int kPunctual = 1000;
std::vector<double> g_pdue, g_pdelay, g_plate;
int g_pfired = 0;

std::vector<double> PunctualDelays() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(0.001, 0.200);
    std::vector<double> v(kPunctual);
    for (double &x : v) x = d(rng);
    return v;
}

void ReportPunctual(benchmark::State &state) {
    std::vector<double> ge20, rule;
    for (size_t i = 0; i < g_plate.size(); i += 2) {
        const double late = g_plate[i], delay = g_plate[i + 1];
        if (delay >= 0.020) ge20.push_back(late);
        rule.push_back(late - std::max(0.0, 20.0 - delay * 1000.0));
    }
    std::vector<double> all;
    for (size_t i = 0; i < g_plate.size(); i += 2) all.push_back(g_plate[i]);
    state.counters["late_p50_ms"] = Percentile(all, 0.5);
    state.counters["late_p99_ms"] = Percentile(all, 0.99);
    state.counters["ge20_p50_ms"] = Percentile(ge20, 0.5);
    state.counters["ge20_p99_ms"] = Percentile(ge20, 0.99);
    state.counters["rule_p50_ms"] = Percentile(rule, 0.5);
    state.counters["rule_p99_ms"] = Percentile(rule, 0.99);
    state.counters["early_max_ms"] = -Percentile(rule, 0.0);
    // The aim: p99 within 1 ms of the deadline the rules give.
    state.counters["rule_p99_within_1ms"] = Percentile(rule, 0.99) <= 1.0 ? 1 : 0;
    state.counters["fired"] = static_cast<double>(all.size());
}

void ZelPunctualFired() {
    const auto i = reinterpret_cast<intptr_t>(Zel_Timer_Code_Get());
    g_plate.push_back((NowS() - g_pdue[i]) * 1000.0);
    g_plate.push_back(g_pdelay[i]);
    if (++g_pfired == kPunctual) Zel_Event_Semaphore_Set(g_done);
}

void BM_Punctual_Zel(benchmark::State &state) {
    zel_timer_init();
    zel_event_init();
    g_pdelay = PunctualDelays();
    for (auto _ : state) {
        g_pdue.assign(kPunctual, 0.0);
        g_plate.clear();
        g_pfired = 0;
        g_done = Zel_Event_Semaphore_Create();
        for (int i = 0; i < kPunctual; ++i) {
            g_pdue[i] = NowS() + g_pdelay[i];
            Zel_Timer_Schedule(g_pdelay[i], ZelPunctualFired, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        }
        Zel_Event_Events_Process_Wait(g_done, ZELC_EVENT_WAIT_FOREVER);
        Zel_Event_Semaphore_Destroy(g_done);
        g_done = nullptr;
    }
    ReportPunctual(state);
    zel_timer_cleanup();
}

#ifdef ZEL_BENCH_HAVE_LIBUV
void UvPunctualFired(uv_timer_t *t) {
    const auto i = reinterpret_cast<intptr_t>(t->data);
    g_plate.push_back((NowS() - g_pdue[i]) * 1000.0);
    g_plate.push_back(g_pdelay[i]);
}

void BM_Punctual_Libuv(benchmark::State &state) {
    g_pdelay = PunctualDelays();
    for (auto _ : state) {
        uv_loop_t loop;
        uv_loop_init(&loop);
        std::vector<uv_timer_t> timers(kPunctual);
        g_pdue.assign(kPunctual, 0.0);
        g_plate.clear();
        for (int i = 0; i < kPunctual; ++i) {
            uv_timer_init(&loop, &timers[i]);
            timers[i].data = reinterpret_cast<void *>(static_cast<intptr_t>(i));
            uv_update_time(&loop);
            g_pdue[i] = NowS() + g_pdelay[i];
            uv_timer_start(&timers[i], UvPunctualFired, static_cast<uint64_t>(g_pdelay[i] * 1000.0 + 0.5), 0);
        }
        uv_run(&loop, UV_RUN_DEFAULT);
        for (auto &t : timers) uv_close(reinterpret_cast<uv_handle_t *>(&t), nullptr);
        uv_run(&loop, UV_RUN_DEFAULT);
        uv_loop_close(&loop);
    }
    ReportPunctual(state);
}
#endif

// ---- function stack --------------------------------------------------------

Zel_Fstack_Fun_Desc g_desc = {"bench_function (int n)"};

void BM_FstackPushPop_Zel(benchmark::State &state) {
    Zel_Fstack_Entry e = {&g_desc, 0, 0};
    for (auto _ : state) {
        int32_t *depth = zel_oe_fstack_size();
        zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &e;
        ++*depth;
        benchmark::ClobberMemory();
        --*zel_oe_fstack_size();
    }
}

pthread_key_t g_key;
pthread_once_t g_key_once = PTHREAD_ONCE_INIT;
Zel_Fstack_Block *KeyBlock() {
    pthread_once(&g_key_once, [] { pthread_key_create(&g_key, nullptr); });
    auto *b = static_cast<Zel_Fstack_Block *>(pthread_getspecific(g_key));
    if (b == nullptr) {
        b = new Zel_Fstack_Block();
        pthread_setspecific(g_key, b);
    }
    return b;
}

void BM_FstackPushPop_PthreadKey(benchmark::State &state) {
    Zel_Fstack_Entry e = {&g_desc, 0, 0};
    for (auto _ : state) {
        Zel_Fstack_Block *b = KeyBlock();
        b->entries[b->depth % ZELC_FSTACK_SLOTS] = &e;
        ++b->depth;
        benchmark::ClobberMemory();
        --KeyBlock()->depth;
    }
}

}  // namespace

BENCHMARK(BM_Throughput_Zel)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Throughput_MutexCondvar)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
#ifdef ZEL_BENCH_HAVE_LIBUV
BENCHMARK(BM_Throughput_Libuv)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
#endif
#ifdef ZEL_BENCH_HAVE_GLIB
BENCHMARK(BM_Throughput_GAsyncQueue)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
#endif
BENCHMARK(BM_Latency_Zel)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Latency_MutexCondvar)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef ZEL_BENCH_HAVE_LIBUV
BENCHMARK(BM_Latency_Libuv)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
#endif
BENCHMARK(BM_Timers_Zel)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef ZEL_BENCH_HAVE_LIBUV
BENCHMARK(BM_Timers_Libuv)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
#endif
BENCHMARK(BM_Punctual_Zel)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
#ifdef ZEL_BENCH_HAVE_LIBUV
BENCHMARK(BM_Punctual_Libuv)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
#endif
BENCHMARK(BM_FstackPushPop_Zel);
BENCHMARK(BM_FstackPushPop_PthreadKey);
