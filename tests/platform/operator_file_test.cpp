// Reading the operator's files: regular files only, never blocking on a
// FIFO or a device, and refused beyond the limit of their kind.
#include "internal/operator_file.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test writes or picks a path, hands it to ReadOperatorFile with this limit, and checks the
// result, the bytes and the reason. The fixture makes a new directory before each test and removes
// it afterwards; the refusal suite derives from it, so its rows share no files. The 4096 bytes and
// the description both reappear in the expected text "larger than 4 KB, the limit for a test
// file", so they must change together.
constexpr w16::FileLimit kLimit{4096, "a test file"};

class OperatorFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::NewDirectory("operator");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string dir_;
};

TEST_F(OperatorFile, ReadsARegularFileWholeUpToItsLimit) {
    std::string bytes, why;
    std::string exact(kLimit.bytes, 'x');
    exact[0] = '\0'; // bytes, not text
    ASSERT_TRUE(w16::ReadOperatorFile(Write("exact", exact), kLimit, bytes, why)) << why;
    EXPECT_EQ(bytes, exact);
    // The buffer still holds the 4096 bytes of the read before, so an empty file must both succeed
    // and clear it.
    ASSERT_TRUE(w16::ReadOperatorFile(Write("empty", ""), kLimit, bytes, why)) << why;
    EXPECT_TRUE(bytes.empty());
}

struct Refusal {
    // Picks the branch that prepares the path and also names the test; a name that matches no
    // branch gets the missing path.
    const char* name;
    const char* says;
};
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class OperatorFileRefuses : public OperatorFile, public ::testing::WithParamInterface<Refusal> {};

// Each is refused at once with its reason; none may block or read on.
TEST_P(OperatorFileRefuses, WithItsReason) {
    std::string name = GetParam().name;
    std::string path;
    if (name == "one byte over the limit")
        path = Write("over", std::string(kLimit.bytes + 1, 'x'));
    else if (name == "/dev/zero")
        path = "/dev/zero";
    else if (name == "a FIFO without a writer") {
        // Opening a FIFO for reading normally waits until a writer comes, and none ever does here.
        path = dir_ + "/fifo";
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (name == "a directory")
        path = dir_;
    else
        path = dir_ + "/missing";
    // Filled beforehand so that the last check shows a refusal empties the caller's buffer.
    std::string bytes = "left over", why;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(w16::ReadOperatorFile(path, kLimit, bytes, why));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_NE(why.find(GetParam().says), std::string::npos) << why;
    EXPECT_TRUE(bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, OperatorFileRefuses,
    ::testing::Values(Refusal{"one byte over the limit",
                              "larger than 4 KB, the limit for a test file"},
                      Refusal{"/dev/zero", "is not a regular file"},
                      Refusal{"a FIFO without a writer", "is not a regular file"},
                      Refusal{"a directory", "is a directory"},
                      Refusal{"missing", "cannot be opened: No such file or directory"}),
    [](const ::testing::TestParamInfo<Refusal>& row) {
        // GoogleTest takes only letters, digits and underscores in these names, so "/dev/zero"
        // becomes "_dev_zero".
        std::string out;
        for (const char* c = row.param.name; *c != '\0'; ++c)
            out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return out;
    });

} // namespace
