// The plain replayer: runs every file of the folders (or the files) it is
// given through the target, once as it is and then with each allocation,
// lock and palette creation failing in turn. Built with any compiler, so the
// corpus and every crash input kept beside it run as an ordinary test.
//
//   replay [--no-sweep] PATH...
//
// Fails when a path cannot be read or holds no input at all, so that a
// missing corpus cannot pass as a clean one.
#include "fuzz_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static bool ReadInput(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int main(int argc, char** argv) {
    bool sweep = true;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-sweep") == 0) {
            sweep = false;
            continue;
        }
        fs::path path = argv[i];
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> files;
            for (const fs::directory_entry& entry : fs::directory_iterator(path, error))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(path, error)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no input to run\n");
        return 2;
    }

    long sweptRuns = 0;
    for (const fs::path& path : inputs) {
        std::vector<uint8_t> bytes;
        if (!ReadInput(path, bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 2;
        }
        // The finding's report names the input that caused it.
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        if (sweep)
            sweptRuns += FuzzFailureSweep(bytes.data(), bytes.size());
    }
    std::printf("replayed %zu inputs, %ld runs with an injected failure\n", inputs.size(),
                sweptRuns);
    return 0;
}
