// The kind of an input from its bytes, standard input and output, and the
// warnings of operations that change nothing.
#include "zelkorin_run.h"

#include "w16/png.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using namespace zelkorin_test;

// One picture is stored as PCX, BMP and PNG and then given misleading names. Every run must
// produce the same BMP as the plain conversion, which shows that the bytes chose the decoder and
// the name led only to a warning.
TEST(Zelkorin, KindComesFromTheBytesAndADisagreeingNameIsWarnedOf) {
    fs::path direct = Scratch() / "direct.bmp";
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", direct.string()}).status, 0);
    fs::path png = Scratch() / "vurno.png";
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", png.string()}).status, 0);
    struct Named {
        fs::path from, as;
        const char* kind;
    };
    for (const Named& n :
         {Named{fs::path(MIRVALEN_SOURCE_DIR) / "pictures/vurno.pcx", Scratch() / "kep.bmp", "PCX"},
          Named{direct, Scratch() / "kep.png", "BMP"}, Named{png, Scratch() / "kep.PCX", "PNG"},
          Named{png, Scratch() / "kep", ""}}) {
        SCOPED_TRACE(n.as.string());
        // Copying keeps the bytes and changes only the name. Overwriting lets the two PNG cases
        // and repeated runs start from a fresh copy.
        fs::copy_file(n.from, n.as, fs::copy_options::overwrite_existing);
        fs::path out = Scratch() / "named.bmp";
        RunResult r = Zelkorin({n.as.string(), out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        // Comparing inside EXPECT_TRUE keeps whole binary files out of the failure message.
        EXPECT_TRUE(ReadAll(out.string()) == ReadAll(direct.string()));
        // The complete error text is compared, so a second warning would fail too. The extension
        // is quoted as spelled: the PNG copied to kep.PCX is reported with .PCX, capitals
        // included.
        if (*n.kind == '\0')
            EXPECT_EQ(r.err, ""); // no extension, nothing to disagree with
        else
            EXPECT_EQ(r.err, "zelkorin: " + n.as.string() + ": warning: read as a " + n.kind +
                                 " file, whatever its " + n.as.extension().string() +
                                 " name says\n");
    }
}

// Each format is written once to a named file and once to standard output, then read once by name
// and once from standard input. The two routes must agree byte for byte in both directions.
TEST(Zelkorin, DashReadsStandardInputAndWritesStandardOutput) {
    std::string pcx = std::string(MIRVALEN_SOURCE_DIR) + "/pictures/ures.pcx";
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        fs::path file = Scratch() / (std::string("file.") + format);
        ASSERT_EQ(Zelkorin({pcx, file.string(), "negative"}).status, 0);
        // Into standard output, with the kind from --format.
        RunResult out = Zelkorin({pcx, "-", std::string("--format=") + format, "negative"});
        ASSERT_EQ(out.status, 0) << out.err;
        // Standard output must hold the picture and nothing else, since one stray message in it
        // would break the equality.
        EXPECT_TRUE(out.out == ReadAll(file.string()));
        // From standard input, the kind from its bytes: the picture this
        // command wrote reads back to the same BMP.
        fs::path piped = Scratch() / "piped.bmp", fromFile = Scratch() / "fromfile.bmp";
        ASSERT_EQ(Zelkorin({file.string(), fromFile.string()}).status, 0);
        // The empty braces are the extra environment; the last argument names the file that
        // becomes standard input. Being a regular file it can still be seeked in, which is why the
        // pipe is tried separately below.
        RunResult in = Zelkorin({"-", piped.string()}, {}, file.string());
        ASSERT_EQ(in.status, 0) << in.err;
        EXPECT_TRUE(ReadAll(piped.string()) == ReadAll(fromFile.string()));
    }
    // A pipe, not a file, on standard input: it cannot be seeked in.
    RunResult r = Execute("/bin/sh", {"-c", "cat pictures/vurno.pcx | '" + std::string(ZELKORIN) +
                                                "' - - -f bmp | '" + ZELKORIN + "' - '" +
                                                (Scratch() / "pipe.png").string() + "'"});
    // A shell pipeline reports the status of its last command, here the run that writes the PNG. A
    // failure of the earlier run shows through the missing or different picture.
    ASSERT_EQ(r.status, 0) << r.err;
    fs::path direct = Scratch() / "direct.png";
    ASSERT_EQ(Zelkorin({"pictures/vurno.pcx", direct.string()}).status, 0);
    // The picture went from PCX through BMP to PNG in the pipe and straight to PNG here, so equal
    // files mean that the step between lost nothing.
    EXPECT_TRUE(ReadAll((Scratch() / "pipe.png").string()) == ReadAll(direct.string()));
}

// An operation that cannot act on the picture is no failure: the status stays 0, the output equals
// the plain conversion, and one warning tells the user.
TEST(Zelkorin, OperationsThatLeaveThePictureAsItWasAreWarnedOf) {
    fs::path plain = Scratch() / "plain.bmp", out = Scratch() / "out.bmp";
    ASSERT_EQ(Zelkorin({"pictures/ures.pcx", plain.string()}).status, 0);
    for (const char* operation : {"median", "convolve=gauss,16,0"}) {
        SCOPED_TRACE(operation);
        RunResult r = Zelkorin({"pictures/ures.pcx", out.string(), operation});
        ASSERT_EQ(r.status, 0) << r.err;
        // The warning names the operation without its values: convolve=gauss,16,0 becomes
        // convolve. For median, find returns npos and substr keeps the whole word.
        std::string name = std::string(operation).substr(0, std::string(operation).find('='));
        EXPECT_EQ(r.err, "zelkorin: pictures/ures.pcx: warning: " + name +
                             " leaves an 8-bit colour picture as it was: only gray and 24-bit "
                             "pictures are filtered\n");
        EXPECT_TRUE(ReadAll(out.string()) == ReadAll(plain.string()));
    }
    // A gray picture is filtered, without a word.
    RunResult r = Zelkorin({"pictures/ures.pcx", out.string(), "grayscale", "median"});
    // Order matters here: grayscale comes first, so median is given a gray picture and the warning
    // above no longer applies.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

} // namespace
