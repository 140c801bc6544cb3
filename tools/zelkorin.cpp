// zelkorin [OPTION...] INPUT OUTPUT [OPERATION...]
// zelkorin [OPTION...] --into DIR INPUT... [-- OPERATION...]
//
// Loads a picture file (PCX and BMP exactly as the demonstration loads its
// pictures, or through a library where its readers refuse them; PNG, JPEG,
// TIFF, WebP and GIF through their libraries), applies the operations in
// order, and writes the record as an uncompressed BMP (the rows exactly as
// stored) or as a PNG, JPEG, TIFF, WebP or PCX file (the picture as a person
// sees it), with the input's metadata. It runs the platform without window
// or display: every message box is a line on standard error, followed by
// its cause, and any box shown fails the command. A failed command leaves
// no output file; an output is written whole or not at all.
//
// With --into, each INPUT is done in a process of its own, several at once,
// so that one file's failure or shortage of memory touches no other.
//
// Exit status: 0 done; 1 a picture could not be loaded, processed or
// written; 2 the command line cannot be used.
#include "image/loader.h"
#include "ops/bands.h"
#include "tools/operations.h"
#include "tools/picture_files.h"
#include "w16/cp1250.h"
#include "w16/testing.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef MIRVALEN_VERSION
#define MIRVALEN_VERSION "unknown"
#endif

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// The paragraph of the help on memory, with this machine's figures.
std::string MemoryUsage() {
    const std::string most = std::to_string(w16::GlobalBytesLimit() >> 20);
    const std::string table = std::to_string(w16::GlobalBytesAddressable() >> 20);
    return "Memory: pictures live in the emulated global memory, which takes what they\n"
           "need up to " +
           most + " MB here: no more than the machine's memory, the " + table +
           " MB\n"
           "that the emulated descriptor table addresses, or W16_MEMORY megabytes\n"
           "(1 to 4095) when that is set. The largest picture is 32767 x 32767\n"
           "pixels, 3 GB in colour; an operation that makes a new picture (rotate,\n"
           "resize, the filters, quarter turns, gray from colour) holds the old and\n"
           "the new at once. A picture that does not fit fails with the low-memory\n"
           "message.\n";
}

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: zelkorin [OPTION...] INPUT OUTPUT [OPERATION...]\n"
                 "  or:  zelkorin [OPTION...] --into DIR INPUT... [-- OPERATION...]\n"
                 "\n"
                 "Loads INPUT (the kind found from its first bytes), applies each OPERATION\n"
                 "in order and writes OUTPUT, the kind from its name or --format:\n"
                 "  .bmp  the picture as it stands in memory: an uncompressed bitmap, 8-bit\n"
                 "        with a 256-entry colour table or 24-bit, bottom-up rows exactly as\n"
                 "        stored with their padding written as 0\n"
                 "  .png  the picture as a person sees it: gray, with a palette, or RGB\n"
                 "  .jpg, .tif, .webp, .pcx  the same in those kinds (JPEG and WebP lossy)\n"
                 "Kinds read: PNG, JPEG (CMYK and YCCK converted), TIFF (the first page),\n"
                 "WebP, GIF (the first frame), BMP of every depth and encoding, PCX. PCX and\n"
                 "BMP files are read as the demonstration reads them, and those it refuses\n"
                 "through SDL_image. Gray and palette pictures are read as 8-bit, every\n"
                 "other one as 24-bit; alpha and transparency are dropped with a warning.\n"
                 "The resolution, ICC profile, EXIF data and texts are written to OUTPUT\n"
                 "where its kind can hold them. INPUT or OUTPUT '-' is standard input or\n"
                 "output. Every message the program shows is written to standard error with\n"
                 "its cause and fails the command; an OUTPUT is written whole or not at all.\n"
                 "\n"
                 "Options:\n"
                 "  -f, --format=KIND  write KIND (bmp, png, pcx, jpeg, tiff or webp) whatever\n"
                 "                     OUTPUT's name says; needed when OUTPUT is '-'\n"
                 "  -d, --into=DIR     apply the operations to every INPUT and write each to\n"
                 "                     DIR/NAME, the kind from --format or else the input's\n"
                 "                     own (PNG for PCX and GIF inputs); the operations\n"
                 "                     follow '--'\n"
                 "  -j, --jobs=N       with --into, do N files at once (default: one for each\n"
                 "                     processor)\n"
                 "  -t, --threads=N    work on large pictures with N threads (1 to 1024;\n"
                 "                     1: one thread); the default is every core, or\n"
                 "                     MIRVALEN_THREADS when it is set\n"
                 "      --quality=Q    JPEG and lossy WebP quality, 1 to 100 (default: 92 for\n"
                 "                     JPEG, 75 for WebP)\n"
                 "      --lossless     write WebP losslessly\n"
                 "      --png-level=N  PNG deflate level, 0 (none, fastest) to 9 (smallest);\n"
                 "                     default 6\n"
                 "      --strip        write no metadata\n"
                 "      --auto-orient  turn the picture upright as its EXIF orientation says\n"
                 "                     before the operations\n"
                 "      --info         print what each FILE is (kind, size, depth, metadata)\n"
                 "                     and write nothing: zelkorin --info FILE...\n"
                 "  -q, --quiet        print errors only, no warnings\n"
                 "  -v, --verbose      also print what was read and written\n"
                 "  -h, --help         show this help and exit\n"
                 "  -V, --version      show the version and exit\n"
                 "\n"
                 "Operations:\n"
                 "%s"
                 "\n"
                 "%s"
                 "\n"
                 "Exit status: 0 done, 1 a picture could not be loaded, processed or\n"
                 "written (with --into: any of them), 2 the command line cannot be used.\n",
                 OperationUsage(), MemoryUsage().c_str());
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "zelkorin: %s\nTry 'zelkorin --help'.\n", message.c_str());
    return kUsageError;
}

// How much the command says on standard error: 0 errors alone (--quiet),
// 1 warnings too, 2 what was read and written (--verbose).
int verbosity = 1;

// How every picture of the command is written and what is done first.
struct CommandSettings {
    PictureWriteSettings write;
    bool strip = false;      // --strip: no metadata written
    bool autoOrient = false; // --auto-orient
} commandSettings;

void PrintWarning(const std::string& label, const std::string& message) {
    if (verbosity >= 1)
        std::fprintf(stderr, "zelkorin: %s: warning: %s\n", label.c_str(), message.c_str());
}

void PrintError(const std::string& label, const std::string& message) {
    std::fprintf(stderr, "zelkorin: %s: %s\n", label.c_str(), message.c_str());
}

void PrintProgress(const std::string& label, const std::string& message) {
    if (verbosity >= 2)
        std::fprintf(stderr, "zelkorin: %s: %s\n", label.c_str(), message.c_str());
}

// ------------------------------------------------------------ message boxes

// The boxes that the program shows, caught and kept until their cause is
// known, then printed in English, each on one line with the input's name
// before it.
std::vector<CaughtBox> caughtBoxes;

void CatchMessageBoxes() {
    w16::SetMessageBoxHandler([](const w16::MessageBoxRequest& request) -> int16_t {
        caughtBoxes.push_back(CatchBox(request));
        return (request.type & 0x0F) == MB_YESNO ? IDYES : IDOK;
    });
}

bool LowMemoryShown() {
    for (const CaughtBox& box : caughtBoxes)
        if (box.what == CaughtBox::What::LowMemory)
            return true;
    return false;
}

// Prints the boxes caught so far: a low-memory box with what to do, the
// last of the others with the cause.
void PrintCaughtBoxes(const std::string& label, const std::string& cause) {
    std::size_t last = caughtBoxes.size();
    for (std::size_t i = 0; i < caughtBoxes.size(); ++i)
        if (caughtBoxes[i].what != CaughtBox::What::LowMemory)
            last = i;
    for (std::size_t i = 0; i < caughtBoxes.size(); ++i)
        PrintError(label, CaughtBoxMessage(caughtBoxes[i], i == last ? cause : ""));
    caughtBoxes.clear();
}

// -------------------------------------------------------------- the input

// Why the input at path cannot be read at all (it is no regular file, or
// its first bytes are no picture); empty when it can, with its kind.
std::string ProbeInput(const std::string& path, PictureKind& kind) {
    kind = PictureKind::Unknown;
    // Non-blocking, so that a FIFO named as input cannot hold the command.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    std::string failure;
    struct stat st {};
    unsigned char head[16];
    if (fstat(fd, &st) != 0) {
        failure = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        failure = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        failure = "not a regular file";
    } else {
        ssize_t got = pread(fd, head, sizeof head, 0);
        if (got < 0)
            failure = std::strerror(errno);
        else
            kind = PictureKindOfBytes(head, std::size_t(got));
        if (got >= 0 && kind == PictureKind::Unknown)
            failure = got == 0 ? "the file is empty" : UnknownKindReason();
    }
    close(fd);
    return failure;
}

// Reads up to count bytes from standard input, fewer only at its end.
ssize_t ReadStandardInput(char* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = read(STDIN_FILENO, buffer + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return ssize_t(got);
}

// A copy of standard input that the readers can seek in: a file in memory,
// named through /proc. Its first bytes are looked at before the rest is
// read, so that what is no picture is refused at once, and the copy never
// holds more than the pictures' memory could load. Empty with the reason
// when it cannot be made.
std::string CopyStandardInput(std::string& why) {
    char buffer[65536];
    constexpr std::size_t kHead = 16;
    ssize_t got = ReadStandardInput(buffer, kHead);
    if (got < 0) {
        why = std::strerror(errno);
        return "";
    }
    if (PictureKindOfBytes(reinterpret_cast<unsigned char*>(buffer), std::size_t(got)) ==
        PictureKind::Unknown) {
        why = got == 0 ? "it is empty" : UnknownKindReason();
        return "";
    }
    // The readers hold a file's length in 32 bits, and a PCX or BMP file is
    // read whole into the emulated global memory.
    const int64_t longest = std::min<int64_t>(0x7FFFFFFF, w16::GlobalBytesLimit());
    int copy = memfd_create("zelkorin-input", MFD_CLOEXEC);
    if (copy < 0) {
        why = std::strerror(errno);
        return "";
    }
    int64_t total = 0;
    while (got > 0) {
        total += got;
        if (total > longest) {
            why = "it holds more than " + std::to_string(longest) + " bytes, more than the " +
                  std::to_string(w16::GlobalBytesLimit() >> 20) +
                  " MB of emulated global memory can load";
            close(copy);
            return "";
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(copy, buffer + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                why = std::strerror(errno);
                close(copy);
                return "";
            }
            done += put;
        }
        got = ReadStandardInput(buffer, sizeof buffer);
        if (got < 0) {
            why = std::strerror(errno);
            close(copy);
            return "";
        }
    }
    // The descriptor stays open for the whole run: the name reaches it.
    return "/proc/self/fd/" + std::to_string(copy);
}

// ------------------------------------------------------------- the output

// Writes the record to path ("-": standard output), whole or not at all.
bool WriteOutput(const ImageRecord& image, PictureKind kind, const std::string& path,
                 const PictureWriteSettings& settings, std::string& why) {
    if (path != "-")
        return WritePictureFile(image, kind, path, why, settings);
    if (!WritePictureStream(image, kind, stdout, why, settings))
        return false;
    if (std::fflush(stdout) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// ------------------------------------------------------------- one picture

struct Job {
    std::string input, output;
    PictureKind outputKind = PictureKind::Unknown;
    const std::vector<std::string>* operations = nullptr;
};

// Ends a failed job: the record released, the status returned.
int Failed(int status) {
    ReleaseImages();
    return status;
}

// Loads the job's input into sourceImage. 0 when loaded, else the status.
int LoadInput(const Job& job, const std::string& label, PictureMetadata& metadata) {
    std::string path = job.input;
    if (job.input == "-") {
        std::string why;
        path = CopyStandardInput(why);
        if (path.empty()) {
            PrintError(label, "cannot be read: " + why);
            return kFailure;
        }
    }
    PictureKind kind = PictureKind::Unknown;
    const std::string failure = ProbeInput(path, kind);
    if (!failure.empty()) {
        LoadFailureBox(mainWindow);
        PrintCaughtBoxes(label, failure);
        return kFailure;
    }
    std::size_t extension = PictureExtension(job.input).size();
    if (job.input != "-" && extension > 0 && PictureKindOfName(job.input) != kind)
        PrintWarning(label, std::string("read as a ") + PictureKindName(kind) +
                                " file, whatever its " +
                                job.input.substr(job.input.size() - extension) + " name says");

    if (kind == PictureKind::Pcx || kind == PictureKind::Bmp) {
        // The demonstration's readers are given the name as the platform's
        // code page spells it, in the record's path.
        std::string name;
        if (!w16::cp1250::FromUtf8(path, name))
            return UsageError("INPUT has characters that the platform's code page cannot hold: " +
                              job.input);
        if (name.size() > IMAGE_PATH_CHARS - 1)
            return UsageError("INPUT is longer than " + std::to_string(IMAGE_PATH_CHARS - 1) +
                              " characters; name it by a shorter path: " + job.input);
    }

    ReleaseImages();
    PictureRead read;
    BOOL loaded = ReadPictureFile(mainWindow, path, sourceImage, read, kind);
    if (loaded && read.boxesWithdrawn)
        caughtBoxes.clear();
    if (!loaded || !caughtBoxes.empty()) {
        PrintCaughtBoxes(label, LowMemoryShown() ? "not enough memory" : read.why);
        return kFailure;
    }
    for (const std::string& w : read.warnings)
        PrintWarning(label, w);
    PrintProgress(label, std::string("read as ") + PictureKindName(read.kind) + " by " +
                             read.reader + " reader: " + std::to_string(sourceImage.width) + " x " +
                             std::to_string(sourceImage.height) + ", " +
                             std::to_string(sourceImage.bitsPerPixel) + "-bit");
    metadata = std::move(read.metadata);
    sourceImage.ownPalette = 1;
    return 0;
}

// The operations that turn a picture of the EXIF orientation upright.
std::vector<std::string> Upright(int orientation) {
    switch (orientation) {
    case 2:
        return {"mirror=lr"};
    case 3:
        return {"turn=180"};
    case 4:
        return {"mirror=ud"};
    case 5: // the picture's rows as its columns
        return {"turn=90", "mirror=lr"};
    case 6:
        return {"turn=90"};
    case 7:
        return {"turn=90", "mirror=ud"};
    case 8:
        return {"turn=270"};
    default:
        return {};
    }
}

int RunJob(const Job& job) {
    const std::string label = job.input == "-" ? "standard input" : job.input;
    PictureMetadata metadata;
    if (int status = LoadInput(job, label, metadata))
        return Failed(status);
    std::vector<std::string> operations;
    if (commandSettings.autoOrient) {
        operations = Upright(ExifOrientation(metadata.exif));
        ClearExifOrientation(metadata.exif);
    }
    operations.insert(operations.end(), job.operations->begin(), job.operations->end());
    for (const std::string& operation : operations) {
        std::string warning = OperationWarning(operation.c_str(), sourceImage);
        if (!warning.empty())
            PrintWarning(label, warning);
        std::string error;
        if (!ApplyOperationArgument(mainWindow, operation.c_str(), sourceImage, error)) {
            // An operation that showed its low-memory box could not process
            // the picture; the command line itself was fine.
            if (!caughtBoxes.empty()) {
                PrintCaughtBoxes(label, operation);
                return Failed(kFailure);
            }
            return Failed(UsageError(error));
        }
        if (!caughtBoxes.empty()) {
            PrintCaughtBoxes(label, operation);
            return Failed(kFailure);
        }
    }
    std::string why;
    PictureWriteSettings settings = commandSettings.write;
    settings.metadata = commandSettings.strip ? nullptr : &metadata;
    const std::string written = job.output == "-" ? "standard output" : job.output;
    if (!WriteOutput(sourceImage, job.outputKind, job.output, settings, why)) {
        PrintError(written, "cannot be written: " + why);
        return Failed(kFailure);
    }
    PrintProgress(written, std::string("written as ") + PictureKindName(job.outputKind) + ": " +
                               std::to_string(sourceImage.width) + " x " +
                               std::to_string(sourceImage.height));
    ReleaseImages();
    return 0;
}

// --info: what each file is, like identify. 0, or 1 when any cannot be read.
int RunInfo(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& file : files) {
        ReleaseImages();
        PictureRead read;
        if (!ReadPictureFile(mainWindow, file, sourceImage, read) ||
            (!caughtBoxes.empty() && !read.boxesWithdrawn)) {
            PrintCaughtBoxes(file, LowMemoryShown() ? "not enough memory" : read.why);
            caughtBoxes.clear();
            status = kFailure;
            continue;
        }
        caughtBoxes.clear();
        const ImageRecord& r = sourceImage;
        std::string line = file + ": " + PictureKindName(read.kind) + " " +
                           std::to_string(r.width) + "x" + std::to_string(r.height) + " " +
                           (r.bitsPerPixel == 24 ? "24-bit RGB"
                            : r.grayPalette      ? "8-bit gray"
                                                 : "8-bit palette");
        const PictureMetadata& m = read.metadata;
        char resolution[64];
        if (m.xResolution > 0 && m.yResolution > 0) {
            std::snprintf(resolution, sizeof resolution, ", %gx%g dpi", m.xResolution,
                          m.yResolution);
            line += resolution;
        }
        if (!m.icc.empty())
            line += ", ICC profile " + std::to_string(m.icc.size()) + " bytes";
        if (!m.exif.empty())
            line += ", EXIF " + std::to_string(m.exif.size()) + " bytes (orientation " +
                    std::to_string(ExifOrientation(m.exif)) + ")";
        for (const auto& [keyword, text] : m.texts)
            line +=
                ", " + keyword + " \"" + text.substr(0, 60) + (text.size() > 60 ? "...\"" : "\"");
        for (const std::string& w : read.warnings)
            line += "; " + w;
        std::printf("%s\n", line.c_str());
    }
    ReleaseImages();
    return status;
}

// ------------------------------------------------------- many pictures

// DIR/NAME for an input: its name without folder and extension, and the
// extension of the kind written.
std::string OutputInto(const std::string& folder, const std::string& input, PictureKind kind) {
    std::size_t slash = input.find_last_of('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    std::string ext = PictureExtension(base);
    if (!ext.empty())
        base.resize(base.size() - ext.size());
    return folder + (folder.back() == '/' ? "" : "/") + base + PictureKindExtension(kind);
}

// Refuses operations that no picture could take before any file is begun,
// so that a mistyped one is said once, not once for each file: each is
// tried on a small 24-bit picture. 0, or the usage error's status.
int CheckOperations(const std::vector<std::string>& operations) {
    ReleaseImages();
    sourceImage.width = 4;
    sourceImage.height = 4;
    sourceImage.bitsPerPixel = 24;
    sourceImage.bits = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4 * 12);
    int status = 0;
    for (const std::string& operation : operations) {
        std::string error;
        if (sourceImage.bits != 0 &&
            !ApplyOperationArgument(mainWindow, operation.c_str(), sourceImage, error) &&
            caughtBoxes.empty()) {
            status = UsageError(error);
            break;
        }
    }
    caughtBoxes.clear();
    ReleaseImages();
    return status;
}

// A file as the system knows it: its device and inode and its real path.
struct FileIdentity {
    std::string name; // as given
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string realPath;
};

FileIdentity IdentityOf(const std::string& name) {
    FileIdentity f;
    f.name = name;
    struct stat st {};
    if (stat(name.c_str(), &st) == 0) {
        f.known = true;
        f.device = st.st_dev;
        f.inode = st.st_ino;
    }
    if (char* real = realpath(name.c_str(), nullptr)) {
        f.realPath = real;
        std::free(real);
    }
    return f;
}

std::vector<FileIdentity> Identities(const std::vector<std::string>& names) {
    std::vector<FileIdentity> all;
    for (const std::string& name : names)
        all.push_back(IdentityOf(name));
    return all;
}

// The input that is the file at path (the same device and inode, or the
// same real path), or null.
const FileIdentity* SameFile(const std::vector<FileIdentity>& inputs, const std::string& path) {
    const FileIdentity out = IdentityOf(path);
    for (const FileIdentity& in : inputs)
        if ((out.known && in.known && out.device == in.device && out.inode == in.inode) ||
            (!out.realPath.empty() && out.realPath == in.realPath))
            return &in;
    return nullptr;
}

int RunInto(const std::string& folder, const std::vector<std::string>& inputs,
            std::optional<PictureKind> format, unsigned jobs,
            const std::vector<std::string>& operations) {
    if (int status = CheckOperations(operations))
        return status;
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        if (mkdir(folder.c_str(), 0777) != 0) {
            PrintError(folder, std::string("cannot be made: ") + std::strerror(errno));
            return kFailure;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        PrintError(folder, "not a folder");
        return kFailure;
    }

    unsigned failed = 0;
    std::vector<Job> todo;
    std::map<std::string, std::string> writtenFrom;
    std::map<std::string, std::vector<Job>> waiting; // by the output they claim
    const std::vector<FileIdentity> read = Identities(inputs);
    for (const std::string& input : inputs) {
        PictureKind own = PictureKind::Unknown;
        const bool readable = ProbeInput(input, own).empty();
        // The kind --format gives, else the one written for the input's own.
        const PictureKind kind = format.value_or(PictureKindWrittenFor(own));
        Job job{input, OutputInto(folder, input, kind), kind, &operations};
        // Each job writes while the others still read: an output that is
        // any input would be written over, perhaps before it is read.
        if (const FileIdentity* same = SameFile(read, job.output)) {
            PrintError(input,
                       job.output + " is the input " + same->name + "; it is not written over");
            ++failed;
            continue;
        }
        // An input that is no picture fails in its own process and claims
        // no name; one whose name is claimed waits for the claimant, and
        // takes the name if the claimant fails.
        if (readable) {
            auto [at, fresh] = writtenFrom.emplace(job.output, input);
            if (!fresh) {
                waiting[job.output].push_back(job);
                continue;
            }
        }
        todo.push_back(job);
    }

    const bool progress = isatty(STDERR_FILENO) != 0;
    const std::size_t total = inputs.size();
    std::size_t next = 0, running = 0, done = failed;
    std::map<pid_t, std::size_t> runningJob; // each process's job in todo
    // When the job writing an output ends, the first job waiting for it is
    // done next if it failed, and every one of them is refused if not.
    auto ended = [&](const Job& job, bool written) {
        auto w = waiting.find(job.output);
        if (w == waiting.end() || w->second.empty() || writtenFrom[job.output] != job.input)
            return;
        if (!written) {
            Job after = w->second.front();
            w->second.erase(w->second.begin());
            writtenFrom[job.output] = after.input;
            todo.push_back(after);
            return;
        }
        for (const Job& refused : w->second) {
            PrintError(refused.input, job.output + " is already the output of " + job.input);
            ++failed;
            ++done;
        }
        w->second.clear();
    };
    std::fflush(nullptr);
    while (next < todo.size() || running > 0) {
        while (next < todo.size() && running < jobs) {
            pid_t pid = fork();
            if (pid == 0) {
                int status = RunJob(todo[next]);
                std::fflush(nullptr);
                _exit(status);
            }
            if (pid < 0) {
                PrintError(todo[next].input,
                           std::string("cannot be started: ") + std::strerror(errno));
                ++failed;
                ++done;
                ended(todo[next], false);
            } else {
                ++running;
                runningJob[pid] = next;
            }
            ++next;
        }
        if (running == 0)
            continue;
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        --running;
        ++done;
        const bool written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!written)
            ++failed;
        if (auto j = runningJob.find(pid); j != runningJob.end()) {
            // A copy: ended may add to todo.
            const Job job = todo[j->second];
            runningJob.erase(j);
            ended(job, written);
        }
        if (progress)
            std::fprintf(stderr, "zelkorin: %zu of %zu done\r", done, total);
    }
    if (progress)
        std::fprintf(stderr, "\n");
    if (failed > 0) {
        std::fprintf(stderr, "zelkorin: %u of %zu files failed\n", failed, total);
        return kFailure;
    }
    return 0;
}

// ---------------------------------------------------------- command line

int Run(int argc, char** argv) {
    // "--" ends the options; with --into it also ends the inputs. It is
    // found before getopt, which would move it among the other arguments.
    int end = argc;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) {
            end = i;
            break;
        }
    std::vector<char*> front(argv, argv + end);
    front.push_back(nullptr);

    static const option longOptions[] = {
        {"format", required_argument, nullptr, 'f'},
        {"into", required_argument, nullptr, 'd'},
        {"jobs", required_argument, nullptr, 'j'},
        {"threads", required_argument, nullptr, 't'},
        {"quality", required_argument, nullptr, 'Q'},
        {"lossless", no_argument, nullptr, 'L'},
        {"png-level", required_argument, nullptr, 'P'},
        {"strip", no_argument, nullptr, 'S'},
        {"auto-orient", no_argument, nullptr, 'O'},
        {"info", no_argument, nullptr, 'I'},
        {"quiet", no_argument, nullptr, 'q'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // A whole number in [low, high] for an option, or the usage error.
    auto number = [](const char* option, long low, long high, long& value) {
        char* rest = nullptr;
        errno = 0;
        value = std::strtol(optarg, &rest, 10);
        if (errno == 0 && rest != optarg && *rest == '\0' && value >= low && value <= high)
            return 0;
        return UsageError(std::string(option) + " needs a number from " + std::to_string(low) +
                          " to " + std::to_string(high) + ", not '" + optarg + "'");
    };
    bool info = false;
    std::optional<PictureKind> format; // none: --format is not given
    std::string into;
    bool intoGiven = false;
    long jobs = sysconf(_SC_NPROCESSORS_ONLN);
    opterr = 0;
    int c;
    while ((c = getopt_long(end, front.data(), ":f:d:j:t:qvhV", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'f':
            format = PictureKindOfWord(optarg);
            if (*format == PictureKind::Unknown)
                return UsageError(std::string("--format needs bmp, png, pcx, jpeg, tiff or "
                                              "webp, not '") +
                                  optarg + "'");
            if (!PictureKindWritten(*format))
                return UsageError(std::string("--format=") + optarg + ": " +
                                  PictureKindName(*format) + " files are read, not written");
            break;
        case 'd':
            into = optarg;
            intoGiven = true;
            if (into.empty())
                return UsageError("--into needs a folder");
            break;
        case 'j': {
            char* rest = nullptr;
            errno = 0;
            jobs = std::strtol(optarg, &rest, 10);
            if (errno != 0 || rest == optarg || *rest != '\0' || jobs < 1 || jobs > 1024)
                return UsageError(std::string("--jobs needs a number from 1 to 1024, not '") +
                                  optarg + "'");
            break;
        }
        case 't': {
            char* rest = nullptr;
            errno = 0;
            long threads = std::strtol(optarg, &rest, 10);
            if (errno != 0 || rest == optarg || *rest != '\0' || threads < 1 || threads > 1024)
                return UsageError(std::string("--threads needs a number from 1 to 1024, not '") +
                                  optarg + "'");
            SetOperationThreads(int(threads));
            break;
        }
        case 'Q': {
            long quality = 0;
            if (int status = number("--quality", 1, 100, quality))
                return status;
            commandSettings.write.quality = int(quality);
            break;
        }
        case 'L':
            commandSettings.write.lossless = true;
            break;
        case 'P': {
            long level = 0;
            if (int status = number("--png-level", 0, 9, level))
                return status;
            commandSettings.write.pngLevel = int(level);
            break;
        }
        case 'S':
            commandSettings.strip = true;
            break;
        case 'O':
            commandSettings.autoOrient = true;
            break;
        case 'I':
            info = true;
            break;
        case 'q':
            verbosity = 0;
            break;
        case 'v':
            verbosity = 2;
            break;
        case 'h':
            PrintUsage(stdout);
            return 0;
        case 'V':
            std::printf("zelkorin (Mirvalen) %s\n", MIRVALEN_VERSION);
            return 0;
        case ':':
            return UsageError(std::string("option ") + front[optind - 1] + " needs a value");
        default:
            if (optopt != 0)
                return UsageError(std::string("unknown option -") + char(optopt));
            return UsageError(std::string("unknown option ") + front[optind - 1]);
        }
    }
    if (jobs < 1)
        jobs = 1;
    std::vector<std::string> before(front.begin() + optind, front.end() - 1);
    std::vector<std::string> after(argv + std::min(end + 1, argc), argv + argc);

    if (info) {
        std::vector<std::string> files = before;
        files.insert(files.end(), after.begin(), after.end());
        if (files.empty())
            return UsageError("--info needs at least one FILE");
        return RunInfo(files);
    }

    if (intoGiven) {
        if (before.empty())
            return UsageError("--into needs at least one INPUT");
        for (const std::string& input : before)
            if (input == "-")
                return UsageError("--into reads files, not standard input");
        return RunInto(into, before, format, unsigned(jobs), after);
    }

    std::vector<std::string> args = before;
    args.insert(args.end(), after.begin(), after.end());
    if (args.size() < 2)
        return UsageError("INPUT and OUTPUT are needed");
    Job job;
    job.input = args[0];
    job.output = args[1];
    std::vector<std::string> operations(args.begin() + 2, args.end());
    job.operations = &operations;

    // The kind OUTPUT's name says; Unknown for standard output or a name of
    // no kind.
    PictureKind named = job.output == "-" ? PictureKind::Unknown : PictureKindOfName(job.output);
    if (!format && named != PictureKind::Unknown && !PictureKindWritten(named))
        return UsageError(std::string(PictureKindName(named)) +
                          " files are read, not written; name OUTPUT .png, .bmp, .pcx, .jpg, "
                          ".tif or .webp: " +
                          job.output);
    if (!format && job.output == "-")
        return UsageError("writing to standard output needs --format=KIND (bmp, png, pcx, jpeg, "
                          "tiff or webp)");
    if (!format && named == PictureKind::Unknown)
        return UsageError("OUTPUT must be a .bmp, .png, .pcx, .jpg, .tif or .webp file, or "
                          "--format must name its kind: " +
                          job.output);
    job.outputKind = format.value_or(named);
    if (format && named != PictureKind::Unknown && named != *format)
        PrintWarning(job.output, std::string("written as ") + PictureKindName(*format) +
                                     " as --format says, " + "whatever its " +
                                     PictureExtension(job.output) + " name says");
    if (job.output == "-" && isatty(STDOUT_FILENO))
        return UsageError("standard output is a terminal; name an OUTPUT file or redirect it");
    return RunJob(job);
}

} // namespace

int main(int argc, char** argv) {
    w16::EnterConsoleMode();
    w16::SizeGlobalMemoryForTool();
    CatchMessageBoxes();
    // Whatever the host cannot give ends the command as a failure.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zelkorin: out of memory: the system refused an allocation\n");
        return kFailure;
    }
}
