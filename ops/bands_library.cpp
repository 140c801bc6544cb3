// libtbb for the bands of a program that starts quickly (zelkorin): the
// program does not link the library, whose load with that of the shared C++
// runtime it needs would cost every start more than the program's own work,
// but opens it the first time the bands call into it. Every entry point of
// the library that the bands' code (bands.cpp and the library's headers)
// calls is defined here under its own name and type; the first call opens
// the library, finds all of them there and from then on each call goes
// straight on to the library's own function (but for the machine's
// concurrency, answered here). A library that cannot be
// opened, or lacks one of them, ends the program with a message and exit
// code 1: the bands cannot be done without it. Should the bands' code come
// to call another entry point, zelkorin's link names it as an undefined
// reference to tbb::detail::r1::NAME: it belongs in the table below.
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/profiling.h>
#include <tbb/task_arena.h>
#include <tbb/version.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

namespace {

#define BANDS_STRING(x) #x
#define BANDS_SONAME(version) "libtbb.so." BANDS_STRING(version)
// The library's file name as the system knows it, from the headers' version.
const char* const kLibrary = BANDS_SONAME(__TBB_BINARY_VERSION);

// The entry points' names as the compiler gives them (and the library
// exports them), in the order of the definitions below.
const char* const kEntries[] = {
    "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEm",
    "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEmRKNS2_14execution_dataE",
    "_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvmRKNS2_14execution_dataE",
    "_ZN3tbb6detail2r122cache_aligned_allocateEm",
    "_ZN3tbb6detail2r124cache_aligned_deallocateEPv",
    "_ZN3tbb6detail2r15spawnERNS0_2d14taskERNS2_18task_group_contextE",
    "_ZN3tbb6detail2r15spawnERNS0_2d14taskERNS2_18task_group_contextEt",
    // clang-format off
    "_ZN3tbb6detail2r116execute_and_waitERNS0_2d14taskERNS2_18task_group_contextERNS2_12wait_contextES6_",
    // clang-format on
    "_ZN3tbb6detail2r114execution_slotEPKNS0_2d114execution_dataE",
    "_ZN3tbb6detail2r114notify_waitersEm",
    "_ZN3tbb6detail2r124numa_default_concurrencyEi",
    "_ZN3tbb6detail2r110initializeERNS0_2d118task_group_contextE",
    "_ZN3tbb6detail2r17destroyERNS0_2d118task_group_contextE",
    "_ZN3tbb6detail2r128is_group_execution_cancelledERNS0_2d118task_group_contextE",
    "_ZN3tbb6detail2r16createERNS0_2d114global_controlE",
    "_ZN3tbb6detail2r17destroyERNS0_2d114global_controlE",
    "_ZN3tbb6detail2r110initializeERNS0_2d115task_arena_baseE",
    "_ZN3tbb6detail2r19terminateERNS0_2d115task_arena_baseE",
    "_ZN3tbb6detail2r17executeERNS0_2d115task_arena_baseERNS2_13delegate_baseE",
    "_ZN3tbb6detail2r115max_concurrencyEPKNS0_2d115task_arena_baseE",
    "_ZN3tbb6detail2r117assertion_failureEPKciS3_S3_",
    "_ZN3tbb6detail2r115call_itt_notifyEiPv",
};
constexpr int kEntryCount = int(sizeof kEntries / sizeof kEntries[0]);

[[noreturn]] void Fail(const char* what, const char* detail) {
    std::fprintf(stderr, "%s: %s, which the threads for large pictures need, %s: %s\n",
                 program_invocation_short_name != nullptr ? program_invocation_short_name
                                                          : "zelkorin",
                 kLibrary, what, detail);
    // Other threads may be at work: end at once, without running the
    // program's exit handlers under them.
    std::_Exit(1);
}

struct Entries {
    void* address[kEntryCount];
};

Entries Open() {
    Entries e{};
    // Bound lazily, as a library the program linked would be: of the shared C++
    // runtime it brings, the bands call little.
    void* library = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        Fail("cannot be loaded", dlerror());
    for (int i = 0; i < kEntryCount; ++i) {
        e.address[i] = dlsym(library, kEntries[i]);
        if (e.address[i] == nullptr)
            Fail("lacks a function", kEntries[i]);
    }
    return e;
}

// The library's entry point i, the library opened by the first call (once,
// whichever thread calls first).
void* Entry(int i) {
    static const Entries entries = Open();
    return entries.address[i];
}

// The processors this process may run on: the count of its affinity mask,
// at most the processors on line, which is what the library gives as the
// machine's concurrency (that of NUMA node -1, counted once; a test holds
// the two answers together). Answered here, so that asking
// how many threads the operations may use opens nothing; the bands open the
// library when a picture is worth more than one thread.
int ProcessorsOfThisProcess() {
    for (int processors = CPU_SETSIZE; processors <= 1 << 20; processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(std::size_t(processors));
        if (set == nullptr)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(std::size_t(processors));
        const int got = sched_getaffinity(0, bytes, set) == 0 ? CPU_COUNT_S(bytes, set) : 0;
        const bool larger = got == 0 && errno == EINVAL; // a mask wider than this one
        CPU_FREE(set);
        if (got > 0 || !larger)
            return std::clamp(got, 1, std::max(int(sysconf(_SC_NPROCESSORS_ONLN)), 1));
    }
    return 1;
}

} // namespace

namespace tbb::detail::r1 {

void* allocate(d1::small_object_pool*& pool, std::size_t bytes) {
    return reinterpret_cast<void* (*)(d1::small_object_pool*&, std::size_t)>(Entry(0))(pool, bytes);
}

void* allocate(d1::small_object_pool*& pool, std::size_t bytes, const d1::execution_data& ed) {
    return reinterpret_cast<void* (*)(d1::small_object_pool*&, std::size_t,
                                      const d1::execution_data&)>(Entry(1))(pool, bytes, ed);
}

void deallocate(d1::small_object_pool& pool, void* p, std::size_t bytes,
                const d1::execution_data& ed) {
    reinterpret_cast<void (*)(d1::small_object_pool&, void*, std::size_t,
                              const d1::execution_data&)>(Entry(2))(pool, p, bytes, ed);
}

void* cache_aligned_allocate(std::size_t size) {
    return reinterpret_cast<void* (*)(std::size_t)>(Entry(3))(size);
}

void cache_aligned_deallocate(void* p) {
    reinterpret_cast<void (*)(void*)>(Entry(4))(p);
}

void spawn(d1::task& t, d1::task_group_context& ctx) {
    reinterpret_cast<void (*)(d1::task&, d1::task_group_context&)>(Entry(5))(t, ctx);
}

void spawn(d1::task& t, d1::task_group_context& ctx, d1::slot_id id) {
    reinterpret_cast<void (*)(d1::task&, d1::task_group_context&, d1::slot_id)>(Entry(6))(t, ctx,
                                                                                          id);
}

void execute_and_wait(d1::task& t, d1::task_group_context& tCtx, d1::wait_context& wait,
                      d1::task_group_context& wCtx) {
    reinterpret_cast<void (*)(d1::task&, d1::task_group_context&, d1::wait_context&,
                              d1::task_group_context&)>(Entry(7))(t, tCtx, wait, wCtx);
}

d1::slot_id execution_slot(const d1::execution_data* ed) {
    return reinterpret_cast<d1::slot_id (*)(const d1::execution_data*)>(Entry(8))(ed);
}

void notify_waiters(std::uintptr_t waitContext) {
    reinterpret_cast<void (*)(std::uintptr_t)>(Entry(9))(waitContext);
}

int numa_default_concurrency(int numaId) {
    if (numaId < 0) {
        static const int processors = ProcessorsOfThisProcess();
        return processors;
    }
    return reinterpret_cast<int (*)(int)>(Entry(10))(numaId);
}

void initialize(d1::task_group_context& ctx) {
    reinterpret_cast<void (*)(d1::task_group_context&)>(Entry(11))(ctx);
}

void destroy(d1::task_group_context& ctx) {
    reinterpret_cast<void (*)(d1::task_group_context&)>(Entry(12))(ctx);
}

bool is_group_execution_cancelled(d1::task_group_context& ctx) {
    return reinterpret_cast<bool (*)(d1::task_group_context&)>(Entry(13))(ctx);
}

void create(d1::global_control& control) {
    reinterpret_cast<void (*)(d1::global_control&)>(Entry(14))(control);
}

void destroy(d1::global_control& control) {
    reinterpret_cast<void (*)(d1::global_control&)>(Entry(15))(control);
}

void initialize(d1::task_arena_base& arena) {
    reinterpret_cast<void (*)(d1::task_arena_base&)>(Entry(16))(arena);
}

void terminate(d1::task_arena_base& arena) {
    reinterpret_cast<void (*)(d1::task_arena_base&)>(Entry(17))(arena);
}

void execute(d1::task_arena_base& arena, d1::delegate_base& work) {
    reinterpret_cast<void (*)(d1::task_arena_base&, d1::delegate_base&)>(Entry(18))(arena, work);
}

void assertion_failure(const char* location, int line, const char* expression,
                       const char* comment) {
    reinterpret_cast<void (*)(const char*, int, const char*, const char*)>(Entry(20))(
        location, line, expression, comment);
}

void call_itt_notify(int notification, void* object) {
    reinterpret_cast<void (*)(int, void*)>(Entry(21))(notification, object);
}

int max_concurrency(const d1::task_arena_base* arena) {
    return reinterpret_cast<int (*)(const d1::task_arena_base*)>(Entry(19))(arena);
}

} // namespace tbb::detail::r1
