// zelkorin [OPTION...] INPUT OUTPUT [OPERATION...]
// zelkorin [OPTION...] --into DIR INPUT... [-- OPERATION...]
//
// Loads a PCX, BMP or PNG file (PCX and BMP exactly as the demonstration
// loads its pictures), applies the operations in order, and writes the
// record as an uncompressed BMP (the rows exactly as stored) or as a PNG
// (the picture as a person sees it). It runs the platform without window or
// display: every message box is a line on standard error, followed by its
// cause, and any box shown fails the command. A failed command leaves no
// output file; an output is written whole or not at all.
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

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: zelkorin [OPTION...] INPUT OUTPUT [OPERATION...]\n"
                 "  or:  zelkorin [OPTION...] --into DIR INPUT... [-- OPERATION...]\n"
                 "\n"
                 "Loads INPUT, a PCX, BMP or PNG file (the kind found from its first bytes),\n"
                 "applies each OPERATION in order and writes OUTPUT:\n"
                 "  .bmp  the picture as it stands in memory: an uncompressed bitmap, 8-bit\n"
                 "        with a 256-entry colour table or 24-bit, bottom-up rows exactly as\n"
                 "        stored with their padding written as 0\n"
                 "  .png  the picture as a person sees it: gray, with a palette, or RGB\n"
                 "PCX and BMP files are read as the demonstration reads them; a PNG is read\n"
                 "as 8-bit when it is gray or has a palette, else as 24-bit (alpha dropped).\n"
                 "INPUT or OUTPUT '-' is standard input or output. Every message the program\n"
                 "shows is written to standard error with its cause and fails the command;\n"
                 "an OUTPUT is written whole or not at all.\n"
                 "\n"
                 "Options:\n"
                 "  -f, --format=KIND  write KIND (bmp or png) whatever OUTPUT's name says;\n"
                 "                     needed when OUTPUT is '-'\n"
                 "  -d, --into=DIR     apply the operations to every INPUT and write each to\n"
                 "                     DIR/NAME, the kind from --format or else the input's\n"
                 "                     own (PNG for PCX inputs); the operations follow '--'\n"
                 "  -j, --jobs=N       with --into, do N files at once (default: one for each\n"
                 "                     processor)\n"
                 "  -t, --threads=N    work on large pictures with N threads (1 to 1024;\n"
                 "                     1: one thread); the default is every core, or\n"
                 "                     MIRVALEN_THREADS when it is set\n"
                 "  -h, --help         show this help and exit\n"
                 "  -V, --version      show the version and exit\n"
                 "\n"
                 "Operations:\n"
                 "%s"
                 "\n"
                 "Memory: pictures live in the emulated global memory, 256 MB unless the\n"
                 "environment variable W16_MEMORY gives another number of megabytes (1 to\n"
                 "4095). A picture that does not fit fails with the low-memory message;\n"
                 "run it again with a larger W16_MEMORY, e.g. W16_MEMORY=1024 zelkorin ...\n"
                 "\n"
                 "Exit status: 0 done, 1 a picture could not be loaded, processed or\n"
                 "written (with --into: any of them), 2 the command line cannot be used.\n",
                 OperationUsage());
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "zelkorin: %s\nTry 'zelkorin --help'.\n", message.c_str());
    return kUsageError;
}

void Warn(const std::string& label, const std::string& message) {
    std::fprintf(stderr, "zelkorin: %s: warning: %s\n", label.c_str(), message.c_str());
}

void Say(const std::string& label, const std::string& message) {
    std::fprintf(stderr, "zelkorin: %s: %s\n", label.c_str(), message.c_str());
}

// ------------------------------------------------------------ message boxes

// The boxes that the program shows, kept until their cause is known and
// then written, each on one line with the input's name before it.
struct ShownBox {
    std::string line;
    bool lowMemory;
};
std::vector<ShownBox> shownBoxes;

bool IsLowMemoryBox(const w16::MessageBoxRequest& request) {
    const std::string lowMemory = CP1250("Kevés a szabad memória!");
    return request.text.compare(0, lowMemory.size(), lowMemory) == 0;
}

void KeepBoxes() {
    w16::SetMessageBoxHandler([](const w16::MessageBoxRequest& request) -> int16_t {
        shownBoxes.push_back({w16::ConsoleLine(request), IsLowMemoryBox(request)});
        return (request.type & 0x0F) == MB_YESNO ? IDYES : IDOK;
    });
}

// What to do when a picture does not fit.
std::string MemoryCause() {
    const std::string limit = std::to_string(w16::GlobalBytesLimit() >> 20);
    const std::string most = std::to_string(w16::GlobalBytesAddressable() >> 20);
    if (w16::GlobalHostRefused())
        return "the system gives no more memory (" + limit +
               " MB of emulated global memory were allowed; a limit such as ulimit -v may "
               "stand in the way)";
    if (w16::GlobalBytesLimit() < w16::GlobalBytesAddressable())
        return "the picture does not fit in the " + limit +
               " MB of emulated global memory; give W16_MEMORY more megabytes (up to " + most + ")";
    return "the picture does not fit in the " + limit +
           " MB of emulated global memory, the most it can address";
}

bool LowMemoryShown() {
    for (const ShownBox& box : shownBoxes)
        if (box.lowMemory)
            return true;
    return false;
}

// Writes the boxes shown so far: a low-memory box with what to do, the
// last of the others with the cause.
void WriteBoxes(const std::string& label, const std::string& cause) {
    std::size_t last = shownBoxes.size();
    for (std::size_t i = 0; i < shownBoxes.size(); ++i)
        if (!shownBoxes[i].lowMemory)
            last = i;
    for (std::size_t i = 0; i < shownBoxes.size(); ++i) {
        std::string line = shownBoxes[i].line;
        if (shownBoxes[i].lowMemory)
            line += ": " + MemoryCause();
        else if (i == last && !cause.empty())
            line += ": " + cause;
        Say(label, line);
    }
    shownBoxes.clear();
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
            failure = got == 0 ? "the file is empty" : "not a PCX, BMP or PNG file";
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
        why = got == 0 ? "it is empty" : "not a PCX, BMP or PNG file";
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
                 std::string& why) {
    if (path != "-")
        return WritePictureFile(image, kind, path, why);
    if (!WritePictureStream(image, kind, stdout, why))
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
int LoadInput(const Job& job, const std::string& label) {
    std::string path = job.input;
    if (job.input == "-") {
        std::string why;
        path = CopyStandardInput(why);
        if (path.empty()) {
            Say(label, "cannot be read: " + why);
            return kFailure;
        }
    }
    PictureKind kind = PictureKind::Unknown;
    const std::string failure = ProbeInput(path, kind);
    if (!failure.empty()) {
        LoadFailureBox(mainWindow);
        WriteBoxes(label, failure);
        return kFailure;
    }
    std::size_t extension = PictureExtension(job.input).size();
    if (job.input != "-" && extension > 0 && PictureKindOfName(job.input) != kind)
        Warn(label, std::string("read as a ") + PictureKindName(kind) + " file, whatever its " +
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
    if (!loaded || !shownBoxes.empty()) {
        WriteBoxes(label, LowMemoryShown() ? "not enough memory" : read.why);
        return kFailure;
    }
    for (const std::string& w : read.warnings)
        Warn(label, w);
    sourceImage.ownPalette = 1;
    return 0;
}

int RunJob(const Job& job) {
    const std::string label = job.input == "-" ? "standard input" : job.input;
    if (int status = LoadInput(job, label))
        return Failed(status);
    for (const std::string& operation : *job.operations) {
        std::string warning = OperationWarning(operation.c_str(), sourceImage);
        if (!warning.empty())
            Warn(label, warning);
        std::string error;
        if (!ApplyOperationArgument(mainWindow, operation.c_str(), sourceImage, error)) {
            // An operation that showed its low-memory box could not process
            // the picture; the command line itself was fine.
            if (!shownBoxes.empty()) {
                WriteBoxes(label, operation);
                return Failed(kFailure);
            }
            return Failed(UsageError(error));
        }
        if (!shownBoxes.empty()) {
            WriteBoxes(label, operation);
            return Failed(kFailure);
        }
    }
    std::string why;
    if (!WriteOutput(sourceImage, job.outputKind, job.output, why)) {
        Say(job.output == "-" ? "standard output" : job.output, "cannot be written: " + why);
        return Failed(kFailure);
    }
    ReleaseImages();
    return 0;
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
            shownBoxes.empty()) {
            status = UsageError(error);
            break;
        }
    }
    shownBoxes.clear();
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

int RunInto(const std::string& folder, const std::vector<std::string>& inputs, PictureKind format,
            unsigned jobs, const std::vector<std::string>& operations) {
    if (int status = CheckOperations(operations))
        return status;
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        if (mkdir(folder.c_str(), 0777) != 0) {
            Say(folder, std::string("cannot be made: ") + std::strerror(errno));
            return kFailure;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        Say(folder, "not a folder");
        return kFailure;
    }

    unsigned failed = 0;
    std::vector<Job> todo;
    std::map<std::string, std::string> writtenFrom;
    const std::vector<FileIdentity> read = Identities(inputs);
    for (const std::string& input : inputs) {
        PictureKind kind = format;
        if (kind == PictureKind::Unknown) {
            PictureKind own = PictureKind::Unknown;
            ProbeInput(input, own);
            kind = own == PictureKind::Bmp ? PictureKind::Bmp : PictureKind::Png;
        }
        Job job{input, OutputInto(folder, input, kind), kind, &operations};
        auto [at, fresh] = writtenFrom.emplace(job.output, input);
        if (!fresh) {
            Say(input, job.output + " is already the output of " + at->second);
            ++failed;
            continue;
        }
        // Each job writes while the others still read: an output that is
        // any input would be written over, perhaps before it is read.
        if (const FileIdentity* same = SameFile(read, job.output)) {
            Say(input, job.output + " is the input " + same->name + "; it is not written over");
            ++failed;
            continue;
        }
        todo.push_back(job);
    }

    const bool progress = isatty(STDERR_FILENO) != 0;
    const std::size_t total = inputs.size();
    std::size_t next = 0, running = 0, done = failed;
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
                Say(todo[next].input, std::string("cannot be started: ") + std::strerror(errno));
                ++failed;
                ++done;
            } else {
                ++running;
            }
            ++next;
        }
        if (running == 0)
            continue;
        int status = 0;
        if (wait(&status) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        --running;
        ++done;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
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
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    PictureKind format = PictureKind::Unknown;
    std::string into;
    bool intoGiven = false;
    long jobs = sysconf(_SC_NPROCESSORS_ONLN);
    opterr = 0;
    int c;
    while ((c = getopt_long(end, front.data(), ":f:d:j:t:hV", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'f':
            if ((format = PictureKindOfWord(optarg)) == PictureKind::Unknown)
                return UsageError(std::string("--format needs bmp or png, not '") + optarg + "'");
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

    PictureKind named = job.output == "-" ? PictureKind::Unknown : PictureKindOfName(job.output);
    if (named == PictureKind::Pcx)
        named = PictureKind::Unknown;
    if (format == PictureKind::Unknown && job.output == "-")
        return UsageError("writing to standard output needs --format=bmp or --format=png");
    if (format == PictureKind::Unknown && named == PictureKind::Unknown)
        return UsageError("OUTPUT must be a .bmp or .png file, or --format must name its kind: " +
                          job.output);
    job.outputKind = format != PictureKind::Unknown ? format : named;
    if (format != PictureKind::Unknown && named != PictureKind::Unknown && named != format)
        Warn(job.output, std::string("written as ") + PictureKindName(format) +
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
    KeepBoxes();
    // Whatever the host cannot give ends the command as a failure.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zelkorin: out of memory: the system refused an allocation\n");
        return kFailure;
    }
}
