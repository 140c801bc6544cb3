// The bands of a page's module with threads (ops/bands_web.cpp), run under
// node: every row is done exactly once, by more than one thread where the
// machine has more than one core, pass after pass; a band's work that asks
// for bands again does them itself; one thread set means the calling
// thread alone. A plain program (exit code 0 when every check holds): the
// module's tests proper are built without threads.
#include "ops/bands.h"

#include <emscripten/threading.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%-60s %s\n", what, ok ? "ok" : "FAILED");
    if (!ok)
        ++failures;
}

struct Rows {
    std::vector<std::atomic<int>> done;
    std::mutex lock;
    std::set<pthread_t> threads;
    std::atomic<uint32_t> sink{0};
    explicit Rows(int n) : done(std::size_t(n)) {}
};

// Some work for each row (tens of microseconds), so that a pass lasts long
// enough for every helper to wake and take bands; then the row's mark.
void Mark(void* context, int32_t first, int32_t last) {
    auto* rows = static_cast<Rows*>(context);
    for (int32_t r = first; r < last; ++r) {
        uint32_t h = uint32_t(r);
        for (int i = 0; i < 20000; ++i)
            h = h * 1103515245u + 12345u;
        rows->sink.fetch_add(h & 1);
        rows->done[std::size_t(r)].fetch_add(1);
    }
    std::lock_guard<std::mutex> hold(rows->lock);
    rows->threads.insert(pthread_self());
}

bool EachOnce(const Rows& rows) {
    for (const auto& d : rows.done)
        if (d.load() != 1)
            return false;
    return true;
}

// Large enough for threads: 1024 rows of 64 KB read and written each.
constexpr int32_t kRows = 1024;
constexpr int64_t kRowWork = 64 * 1024;

} // namespace

int main() {
    const int cores = emscripten_num_logical_cores();
    std::printf("cores %d, operation threads %d\n", cores, OperationThreads());

    bool once = true, several = true;
    for (int pass = 0; pass < 20; ++pass) {
        Rows rows(kRows);
        RunBands(kRows, kRowWork, Mark, &rows);
        once = once && EachOnce(rows);
        several = several && (OperationThreads() == 1 || rows.threads.size() > 1);
    }
    Check(once, "twenty passes: every row once");
    Check(cores < 2 || several, "twenty passes: more than one thread in each");

    // Small work stays on the calling thread.
    {
        Rows rows(100);
        RunBands(100, 1024, Mark, &rows);
        Check(EachOnce(rows) && rows.threads.size() == 1 && *rows.threads.begin() == pthread_self(),
              "a small picture on the calling thread alone");
    }

    // A band's work asking for bands again.
    {
        Rows outer(kRows);
        struct Nested {
            Rows* outer = nullptr;
            std::mutex lock;
            int calls = 0;
            bool innerOnce = true;
        } nested;
        nested.outer = &outer;
        ForEachBand(kRows, kRowWork, [&nested](int32_t first, int32_t last) {
            Mark(nested.outer, first, last);
            Rows rows(kRows);
            RunBands(kRows, kRowWork, Mark, &rows);
            std::lock_guard<std::mutex> hold(nested.lock);
            ++nested.calls;
            nested.innerOnce = nested.innerOnce && EachOnce(rows);
        });
        Check(EachOnce(outer) && nested.calls > 0 && nested.innerOnce,
              "bands within a band: each row once, inside and out");
    }

    // One thread set: the calling thread alone.
    SetOperationThreads(1);
    {
        Rows rows(kRows);
        RunBands(kRows, kRowWork, Mark, &rows);
        Check(EachOnce(rows) && rows.threads.size() == 1 && *rows.threads.begin() == pthread_self(),
              "one thread set: the calling thread alone");
    }
    SetOperationThreads(2);
    {
        Rows rows(kRows);
        RunBands(kRows, kRowWork, Mark, &rows);
        Check(EachOnce(rows) && rows.threads.size() <= 2 && (cores < 2 || rows.threads.size() == 2),
              "two threads set: two threads at most");
    }
    std::printf("%s\n", failures == 0 ? "all passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
