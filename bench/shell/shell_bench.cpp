// The demonstration's start-up and page turns, headless (Google Benchmark).
//
// Each repetition starts mirvalen_timed once, on the default 1024 x 768
// screen at 24 bits, clicks Next (page 2), turns on to page 9 with the space
// bar on the focused Next button, clicks Previous (page 8), turns back to
// page 1 the same way, and leaves. The program measures itself
// (see timed_program.cpp); every benchmark reads its figure from the same
// runs, so each repetition costs one run of the program.
//
//   build-release/bin/shell_bench --benchmark_repetitions=21
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Span {
    double wall = 0, cpu = 0; // seconds
};

struct RunFigures {
    Span startup;
    std::vector<Span> turns; // turns[0] is the turn to page 2
    long peakRssKib = 0;
    bool ok = false;
};

long long Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

RunFigures RunOnce() {
    char dir[] = "/tmp/mirvalen-bench-XXXXXX";
    RunFigures figures;
    if (mkdtemp(dir) == nullptr)
        return figures;
    std::string script = std::string(dir) + "/script.txt";
    std::string timing = std::string(dir) + "/timing.txt";
    {
        std::ofstream out(script);
        // The Next button's middle on the default screen.
        out << "idle\nclick 435 375\nidle\n";
        for (int page = 3; page <= 9; ++page)
            out << "key space\nidle\n";
        // The Previous button's middle.
        out << "click 280 375\nidle\n";
        for (int page = 7; page >= 1; --page)
            out << "key space\nidle\n";
        out << "key alt+f4\nidle\nkey enter\n";
    }
    std::string spawn = std::to_string(Now());
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(MIRVALEN_PICTURES) != 0)
            _exit(126);
        setenv("W16_BACKEND", "headless", 1);
        setenv("W16_SCRIPT", script.c_str(), 1);
        unsetenv("W16_TRACE");
        setenv("MIRVALEN_TIMING", timing.c_str(), 1);
        setenv("MIRVALEN_SPAWN_NS", spawn.c_str(), 1);
        execl(MIRVALEN_TIMED, MIRVALEN_TIMED, (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(timing);
    std::vector<long long> values;
    long long v;
    while (in >> v)
        values.push_back(v);
    std::remove(script.c_str());
    std::remove(timing.c_str());
    rmdir(dir);
    // start-up, eight turns forward and eight back, peak memory
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || values.size() != 35)
        return figures;
    figures.startup = {values[0] / 1e9, values[1] / 1e9};
    for (int i = 1; i <= 16; ++i)
        figures.turns.push_back({values[2 * i] / 1e9, values[2 * i + 1] / 1e9});
    figures.peakRssKib = long(values[34]);
    figures.ok = true;
    return figures;
}

// The n-th run of the program, made when first asked for.
const RunFigures& Run(std::size_t n) {
    static std::vector<RunFigures> runs;
    while (runs.size() <= n)
        runs.push_back(RunOnce());
    return runs[n];
}

void StartUp(benchmark::State& state) {
    static std::size_t next = 0;
    for (auto _ : state) {
        const RunFigures& run = Run(next++);
        if (!run.ok) {
            state.SkipWithError("mirvalen_timed did not run to its end");
            break;
        }
        state.SetIterationTime(run.startup.wall);
        state.counters["cpu_ms"] = run.startup.cpu * 1e3;
        state.counters["peak_rss_MiB"] = run.peakRssKib / 1024.0;
    }
}
BENCHMARK(StartUp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Arg: the page turned to.
void PageTurn(benchmark::State& state) {
    static std::size_t next[10] = {};
    std::size_t page = std::size_t(state.range(0));
    for (auto _ : state) {
        const RunFigures& run = Run(next[page]++);
        if (!run.ok) {
            state.SkipWithError("mirvalen_timed did not run to its end");
            break;
        }
        state.SetIterationTime(run.turns[page - 2].wall);
        state.counters["cpu_ms"] = run.turns[page - 2].cpu * 1e3;
    }
}
BENCHMARK(PageTurn)->DenseRange(2, 9)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);

// Arg: the page turned back to.
void PageTurnBack(benchmark::State& state) {
    static std::size_t next[10] = {};
    std::size_t page = std::size_t(state.range(0));
    for (auto _ : state) {
        const RunFigures& run = Run(next[page]++);
        if (!run.ok) {
            state.SkipWithError("mirvalen_timed did not run to its end");
            break;
        }
        const Span& turn = run.turns[8 + (8 - page)];
        state.SetIterationTime(turn.wall);
        state.counters["cpu_ms"] = turn.cpu * 1e3;
    }
}
BENCHMARK(PageTurnBack)
    ->DenseRange(1, 8)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
