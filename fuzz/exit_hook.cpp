// Linked only into the libFuzzer build, with -Wl,--wrap=_Exit: the platform
// ends the program with _Exit(70) on a far-pointer fault, which libFuzzer
// would not see as a crash (no input kept). While a target runs, that exit
// becomes an abort, which libFuzzer reports and records. Every other _Exit,
// libFuzzer's own included, goes through unchanged.
#include <cstdlib>

extern bool fuzzFaultsAbort;

// The platform's exit code for a far-pointer fault.
#define FAR_FAULT_EXIT_CODE 70

extern "C" [[noreturn]] void __real__Exit(int code);

extern "C" [[noreturn]] void __wrap__Exit(int code) {
    if (code == FAR_FAULT_EXIT_CODE && fuzzFaultsAbort) {
        fuzzFaultsAbort = false;
        std::abort();
    }
    __real__Exit(code);
}
