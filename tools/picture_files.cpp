// Picture files: the kind found from a file's first bytes or its name, the
// readers chosen by kind, and the writers of BMP and PNG files.
#include "tools/picture_files.h"

#include "image/loader.h"
#include "tools/png_input.h"
#include "w16/atomic_file.h"
#include "w16/cp1250.h"
#include "w16/png.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// ------------------------------------------------------------------ kinds

const char* PictureKindName(PictureKind kind) {
    switch (kind) {
    case PictureKind::Pcx:
        return "PCX";
    case PictureKind::Bmp:
        return "BMP";
    case PictureKind::Png:
        return "PNG";
    case PictureKind::Unknown:
        break;
    }
    return "";
}

const char* PictureKindExtension(PictureKind kind) {
    switch (kind) {
    case PictureKind::Pcx:
        return ".pcx";
    case PictureKind::Bmp:
        return ".bmp";
    case PictureKind::Png:
    case PictureKind::Unknown:
        break;
    }
    return ".png";
}

PictureKind PictureKindOfWord(const std::string& word) {
    return word == "bmp"   ? PictureKind::Bmp
           : word == "png" ? PictureKind::Png
                           : PictureKind::Unknown;
}

std::string PictureExtension(const std::string& name) {
    std::size_t slash = name.find_last_of('/');
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

PictureKind PictureKindOfName(const std::string& name) {
    std::string ext = PictureExtension(name);
    return ext == ".pcx"   ? PictureKind::Pcx
           : ext == ".bmp" ? PictureKind::Bmp
           : ext == ".png" ? PictureKind::Png
                           : PictureKind::Unknown;
}

PictureKind PictureKindOfBytes(const unsigned char* h, std::size_t size) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(h, png, 8) == 0)
        return PictureKind::Png;
    if (size >= 2 && h[0] == 'B' && h[1] == 'M')
        return PictureKind::Bmp;
    if (size >= 1 && h[0] == 10)
        return PictureKind::Pcx;
    return PictureKind::Unknown;
}

// ---------------------------------------------------------------- reading

namespace {

// The kind of the file at path from its first bytes; Unknown with the
// reason when they say none.
PictureKind KindOfFile(const std::string& path, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return PictureKind::Unknown;
    }
    unsigned char head[16];
    ssize_t got = pread(fd, head, sizeof head, 0);
    close(fd);
    if (got < 0) {
        why = std::strerror(errno);
        return PictureKind::Unknown;
    }
    PictureKind kind = PictureKindOfBytes(head, std::size_t(got));
    if (kind == PictureKind::Unknown)
        why = got == 0 ? "the file is empty" : "not a PCX, BMP or PNG file";
    return kind;
}

// What a reason of the demonstration's readers says, in the words of a
// command line: the check the file failed and what the file holds there.
std::string LoadReasonText(const LoadReason& r, PictureKind kind) {
    auto n = [](int64_t v) { return std::to_string(v); };
    const std::string size = n(r.width) + " x " + n(r.height);
    switch (r.cause) {
    case LOAD_DONE:
    case LOAD_CANCELLED:
        break;
    case LOAD_CANNOT_OPEN:
        return "the file cannot be opened";
    case LOAD_NO_READER:
        return "no reader reads files of kind " + n(r.value);
    case LOAD_LOW_MEMORY:
        return "not enough memory";
    case LOAD_TRUNCATED:
        switch (r.part) {
        case LOAD_PART_HEADER:
            return "truncated after " + n(r.bytes) + " bytes, within its header";
        case LOAD_PART_PALETTE:
            return "truncated after " + n(r.bytes) + " bytes, before its 256-colour palette";
        case LOAD_PART_PIXELS:
            return "truncated after " + n(r.bytes) + " bytes, before the last " +
                   (kind == PictureKind::Bmp ? "row" : "line") + " of the picture";
        }
        break;
    case LOAD_SIGNATURE:
        return std::string("not a ") + PictureKindName(kind) + " file (its first byte is " +
               n(r.value) + ")";
    case LOAD_VERSION:
        return "PCX version " + n(r.value) + " files are not read (only version 5)";
    case LOAD_ENCODING:
        return "PCX files of encoding " + n(r.value) +
               " are not read (only 1, run-length encoding)";
    case LOAD_DEPTH:
        return n(r.value) + "-bit pictures are not read";
    case LOAD_PLANES:
        return "PCX files of " + n(r.value) + " planes are not read (only 1 or 3)";
    case LOAD_INFO_HEADER:
        return "bitmaps with an info header of " + n(r.value) +
               " bytes are not read (only 40, 108 or 124)";
    case LOAD_COMPRESSION:
        // Compressions 4 and 5 wrap a whole JPEG or PNG file in the bitmap.
        if (r.value == 4 || r.value == 5)
            return std::string("bitmaps holding a ") + (r.value == 4 ? "JPEG" : "PNG") +
                   " picture are not read (only uncompressed ones)";
        return "compressed bitmaps are not read";
    case LOAD_TOP_DOWN:
        return "top-down bitmaps are not read";
    case LOAD_NO_PIXELS:
        return "the header gives the picture no pixels (" + size + ")";
    case LOAD_TOO_LARGE:
        return "the picture is " + size + " pixels; at most " + n(LARGEST_SIDE) +
               " in each direction are read";
    case LOAD_SHORT_LINES:
        return "the header's " + n(r.value) + " bytes a line are fewer than the width " +
               n(r.width);
    case LOAD_NO_PALETTE:
        return "the 256-colour palette at the end of the file is missing";
    case LOAD_TOO_MANY_COLOURS:
        return "the colour table claims " + n(r.value) + " colours (at most 256)";
    }
    return "";
}

// The demonstration's loader, which opens the record's filePath: the name
// in the platform's code page, or, when it cannot be spelt there or is too
// long, the name of a descriptor open on the file.
BOOL LoadThroughProgram(HWND owner, const std::string& path, PictureKind kind, ImageRecord& image,
                        PictureRead& read) {
    std::string name;
    int fd = -1;
    if (!w16::cp1250::FromUtf8(path, name) || name.size() > IMAGE_PATH_CHARS - 1) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            read.why = std::strerror(errno);
            LoadFailureBox(owner);
            return FALSE;
        }
        name = "/proc/self/fd/" + std::to_string(fd);
    }
    std::memcpy(image.filePath, name.c_str(), name.size() + 1);
    image.fileKind = kind == PictureKind::Bmp ? FILE_KIND_BMP : FILE_KIND_PCX;
    LoadReason reason{};
    BOOL loaded = LoadImageFile(owner, image, 1, &reason);
    if (fd >= 0)
        close(fd);
    if (!loaded)
        read.why = LoadReasonText(reason, kind);
    return loaded;
}

} // namespace

BOOL ReadPictureFile(HWND owner, const std::string& path, ImageRecord& image, PictureRead& read,
                     PictureKind kind) {
    read = PictureRead{};
    if (kind == PictureKind::Unknown)
        kind = KindOfFile(path, read.why);
    read.kind = kind;
    switch (kind) {
    case PictureKind::Png:
        return ReadPngPicture(owner, path, image, read.why, read.warnings);
    case PictureKind::Pcx:
    case PictureKind::Bmp:
        return LoadThroughProgram(owner, path, kind, image, read);
    case PictureKind::Unknown:
        break;
    }
    LoadFailureBox(owner);
    return FALSE;
}

BOOL ReadPictureBytes(HWND owner, const void* bytes, std::size_t size, ImageRecord& image,
                      PictureRead& read) {
    read = PictureRead{};
    // The readers read files: the bytes are given them as a file in memory.
    int fd = memfd_create("picture", MFD_CLOEXEC);
    bool copied = fd >= 0;
    for (std::size_t done = 0; copied && done < size;) {
        ssize_t put = write(fd, static_cast<const char*>(bytes) + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        copied = put > 0;
        done += copied ? std::size_t(put) : 0;
    }
    if (!copied) {
        read.why = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        LoadFailureBox(owner);
        return FALSE;
    }
    BOOL loaded = ReadPictureFile(owner, "/proc/self/fd/" + std::to_string(fd), image, read);
    close(fd);
    return loaded;
}

// ---------------------------------------------------------------- writing

namespace {

// The 256 colours of an 8-bit record: its palette, or the gray levels of a
// gray record without one. False when the colours are not known.
bool RecordColours(const ImageRecord& image, PALETTEENTRY (&colours)[256]) {
    for (PALETTEENTRY& e : colours)
        e = PALETTEENTRY{0, 0, 0, 0};
    if (image.palette != 0) {
        FARPTR local = MapLocalBuffer(colours, WORD(sizeof colours));
        UINT got = GetPaletteEntries(image.palette, 0, 256, local);
        UnmapLocalBuffer(local);
        return got > 0;
    }
    if (!image.grayPalette)
        return false;
    for (int i = 0; i < 256; ++i)
        colours[i] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
    return true;
}

// The record's block, locked while the rows are written. The rows are
// reached by host address, a row at a time.
struct LockedRows {
    HGLOBAL bits = 0;
    FARPTR block{};
    DWORD pixelBytes = 0, stride = 0, height = 0;

    ~LockedRows() {
        if (bits != 0)
            GlobalUnlock(bits);
    }
    // Row y counted from the top of the picture.
    const BYTE* Top(DWORD y) const {
        return HugeSpan(block, (height - 1 - y) * stride, pixelBytes, w16::FarAccess::Read);
    }
};

bool LockRows(const ImageRecord& image, LockedRows& rows, std::string& why) {
    if (image.bitsPerPixel != 8 && image.bitsPerPixel != 24) {
        why = "the picture has " + std::to_string(image.bitsPerPixel) + " bits per pixel";
        return false;
    }
    if (image.width < 1 || image.height < 1) {
        why = "the picture has no pixels";
        return false;
    }
    int64_t pixelBytes = int64_t(image.width) * BytesPerPixel(image);
    int64_t stride = RowBytes(int32_t(pixelBytes));
    if (image.bits == 0 || int64_t(GlobalSize(image.bits)) < stride * image.height) {
        why = "the picture's pixel block is missing or shorter than its rows";
        return false;
    }
    rows.block = GlobalLock(image.bits);
    if (IsNullFar(rows.block)) {
        why = "the picture's pixel block cannot be locked";
        return false;
    }
    rows.bits = image.bits;
    rows.pixelBytes = DWORD(pixelBytes);
    rows.stride = DWORD(stride);
    rows.height = DWORD(image.height);
    return true;
}

void PutShort(std::string& s, WORD v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}

void PutLong(std::string& s, DWORD v) {
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// An uncompressed bitmap of the record: 8-bit with a 256-entry colour table
// from its palette, or 24-bit; the rows exactly as stored, padding as 0.
bool WriteBmp(const ImageRecord& image, std::FILE* to, std::string& why) {
    PALETTEENTRY colours[256];
    if (image.bitsPerPixel == 8 && !RecordColours(image, colours)) {
        why = "the 8-bit picture has no palette, so its colours are not known";
        return false;
    }
    LockedRows rows;
    if (!LockRows(image, rows, why))
        return false;
    DWORD tableBytes = image.bitsPerPixel == 8 ? 256 * 4 : 0;
    DWORD offBits = 14 + 40 + tableBytes;
    uint64_t rowBytes = uint64_t(rows.stride) * rows.height;
    uint64_t fileBytes = uint64_t(offBits) + rowBytes;
    if (fileBytes > 0xFFFFFFFFull) {
        why = "the picture is too large for a BMP file";
        return false;
    }
    std::string head;
    head += "BM";
    PutLong(head, DWORD(fileBytes));
    PutShort(head, 0);
    PutShort(head, 0);
    PutLong(head, offBits);
    PutLong(head, 40);
    PutLong(head, DWORD(image.width));
    PutLong(head, DWORD(image.height));
    PutShort(head, 1);
    PutShort(head, WORD(image.bitsPerPixel));
    PutLong(head, BI_RGB);
    PutLong(head, DWORD(rowBytes));
    PutLong(head, 2835); // 72 dots per inch
    PutLong(head, 2835);
    PutLong(head, image.bitsPerPixel == 8 ? 256 : 0);
    PutLong(head, 0);
    if (image.bitsPerPixel == 8)
        for (const PALETTEENTRY& e : colours) {
            head += char(e.peBlue);
            head += char(e.peGreen);
            head += char(e.peRed);
            head += char(0);
        }
    bool ok = std::fwrite(head.data(), 1, head.size(), to) == head.size();
    static const BYTE padding[4] = {0, 0, 0, 0};
    for (DWORD r = 0; ok && r < rows.height; ++r) {
        // Bottom-up as stored: the block's row r.
        const BYTE* row = rows.Top(rows.height - 1 - r);
        ok = std::fwrite(row, 1, rows.pixelBytes, to) == rows.pixelBytes &&
             std::fwrite(padding, 1, rows.stride - rows.pixelBytes, to) ==
                 rows.stride - rows.pixelBytes;
    }
    if (!ok)
        why = std::strerror(errno);
    return ok;
}

// The picture as a person sees it, top row first: a gray picture as gray
// levels, an 8-bit colour picture with its palette, a 24-bit one as RGB.
bool WritePng(const ImageRecord& image, std::FILE* to, std::string& why) {
    // An 8-bit picture's colours come from its palette.
    PALETTEENTRY colours[256];
    if (image.bitsPerPixel == 8 && !RecordColours(image, colours)) {
        why = "the 8-bit picture has no palette, so its colours are not known";
        return false;
    }
    LockedRows rows;
    if (!LockRows(image, rows, why))
        return false;
    w16::PngRows picture;
    picture.width = image.width;
    picture.height = image.height;
    if (image.bitsPerPixel == 24) {
        picture.colours = w16::PngColours::Rgb;
        picture.row = [&rows](int y, uint8_t* out) {
            const BYTE* row = rows.Top(DWORD(y));
            for (DWORD x = 0; x < rows.pixelBytes; x += 3) {
                out[x] = row[x + 2];
                out[x + 1] = row[x + 1];
                out[x + 2] = row[x];
            }
            return true;
        };
        return w16::WritePng(to, picture, why);
    }
    uint8_t palette[256 * 3];
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = colours[i].peRed;
        palette[3 * i + 1] = colours[i].peGreen;
        palette[3 * i + 2] = colours[i].peBlue;
    }
    if (image.grayPalette) {
        // Each index stands for the gray level of its palette entry.
        picture.colours = w16::PngColours::Gray;
        picture.row = [&rows, &palette](int y, uint8_t* out) {
            const BYTE* row = rows.Top(DWORD(y));
            for (DWORD x = 0; x < rows.pixelBytes; ++x)
                out[x] = palette[3 * row[x]];
            return true;
        };
    } else {
        picture.colours = w16::PngColours::Palette;
        picture.palette = palette;
        picture.paletteEntries = 256;
        picture.row = [&rows](int y, uint8_t* out) {
            std::memcpy(out, rows.Top(DWORD(y)), rows.pixelBytes);
            return true;
        };
    }
    return w16::WritePng(to, picture, why);
}

} // namespace

bool WritePictureStream(const ImageRecord& image, PictureKind kind, std::FILE* to,
                        std::string& why) {
    switch (kind) {
    case PictureKind::Bmp:
        return WriteBmp(image, to, why);
    case PictureKind::Png:
        return WritePng(image, to, why);
    case PictureKind::Pcx:
    case PictureKind::Unknown:
        break;
    }
    why = std::string("no ") + (kind == PictureKind::Unknown ? "kind" : PictureKindName(kind)) +
          " files are written";
    return false;
}

bool WritePictureFile(const ImageRecord& image, PictureKind kind, const std::string& path,
                      std::string& why) {
    w16::AtomicFile file;
    if (!file.Open(path, why))
        return false;
    if (!WritePictureStream(image, kind, file.Stream(), why)) {
        file.Abandon();
        return false;
    }
    return file.Commit(why);
}
