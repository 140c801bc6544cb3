// Picture files: the kind found from a file's first bytes or its name, the
// readers chosen by kind, and the writers of BMP and PNG files.
#include "tools/picture_files.h"

#include "image/loader.h"
#include "tools/picture_codecs.h"
#include "tools/png_input.h"
#include "tools/png_output.h"
#include "w16/atomic_file.h"
#include "w16/cp1250.h"
#include "w16/testing.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ------------------------------------------------------------------ kinds

namespace {

// Each kind: its name, the extension it is written with, the other names
// it goes by (--format's words and extensions).
struct KindName {
    PictureKind kind;
    const char* name;
    const char* extension;
    // An initializer with fewer than three words leaves the rest null, and PictureKindOfWord skips
    // those. A kind with a fourth word needs a longer array here.
    const char* words[3];
};

// PictureKind::Unknown has no row, so a lookup of it fails and each caller brings its own
// fallback. The words stand in lower case and without a dot, because PictureKindOfWord compares
// them exactly.
const KindName kKindNames[] = {
    {PictureKind::Pcx, "PCX", ".pcx", {"pcx"}},
    {PictureKind::Bmp, "BMP", ".bmp", {"bmp", "dib"}},
    {PictureKind::Png, "PNG", ".png", {"png"}},
    {PictureKind::Jpeg, "JPEG", ".jpg", {"jpg", "jpeg", "jpe"}},
    {PictureKind::Tiff, "TIFF", ".tif", {"tif", "tiff"}},
    {PictureKind::Webp, "WebP", ".webp", {"webp"}},
    {PictureKind::Gif, "GIF", ".gif", {"gif"}},
};

// The pointer leads into the constant table and stays valid for the whole run. It is null for a
// kind without a row, so callers test it before use.
const KindName* Find(PictureKind kind) {
    for (const KindName& k : kKindNames)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

} // namespace

std::string UnknownKindReason() {
    return "not a PCX, BMP, PNG, JPEG, TIFF, WebP or GIF file";
}

// This has to agree with WritePictureStream, which refuses the same two kinds with a reason.
bool PictureKindWritten(PictureKind kind) {
    return kind != PictureKind::Unknown && kind != PictureKind::Gif;
}

// PCX input turns into PNG although PCX can be written, as do the kinds that are not written: Jpeg
// stays Jpeg, while Pcx, Gif and Unknown give Png.
PictureKind PictureKindWrittenFor(PictureKind input) {
    return input == PictureKind::Pcx || !PictureKindWritten(input) ? PictureKind::Png : input;
}

const char* PictureKindName(PictureKind kind) {
    const KindName* k = Find(kind);
    return k != nullptr ? k->name : "";
}

// The fallback matches PictureKindWrittenFor, which gives Png for a kind that is not known.
const char* PictureKindExtension(PictureKind kind) {
    const KindName* k = Find(kind);
    return k != nullptr ? k->extension : ".png";
}

// The comparison minds case, so "jpg" gives Jpeg but "JPG" gives Unknown. PictureKindOfName lowers
// its extension before it calls this.
PictureKind PictureKindOfWord(const std::string& word) {
    for (const KindName& k : kKindNames)
        for (const char* w : k.words)
            if (w != nullptr && word == w)
                return k.kind;
    return PictureKind::Unknown;
}

std::string PictureExtension(const std::string& name) {
    // A dot before the last slash belongs to a directory: in "a.b/c" the dot is at 1 and the slash
    // at 3, so there is no extension. "x/Photo.old.GIF" gives ".gif", from the last dot on.
    std::size_t slash = name.find_last_of('/');
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = name.substr(dot);
    // The cast to unsigned char keeps bytes above 127, as in UTF-8 names, from reaching tolower as
    // negative numbers, for which its behaviour is undefined.
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

PictureKind PictureKindOfName(const std::string& name) {
    std::string ext = PictureExtension(name);
    // substr(1) takes the dot off. A name that ends in a dot leaves an empty word, which matches
    // no table entry and so gives Unknown.
    return ext.empty() ? PictureKind::Unknown : PictureKindOfWord(ext.substr(1));
}

// Only the first size bytes of h are read, since each test checks the length before it looks. The
// signatures all differ in their first byte, so the order of the tests does not affect the result.
PictureKind PictureKindOfBytes(const unsigned char* h, std::size_t size) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(h, png, 8) == 0)
        return PictureKind::Png;
    if (size >= 2 && h[0] == 'B' && h[1] == 'M')
        return PictureKind::Bmp;
    // One byte decides here: whatever begins with the value 10, which is also a line feed, counts
    // as PCX.
    if (size >= 1 && h[0] == 10)
        return PictureKind::Pcx;
    if (size >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return PictureKind::Jpeg;
    // The number 42 follows the byte order mark in that same order: 42, 0 after II and 0, 42 after
    // MM.
    if (size >= 4 && ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
                      (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42)))
        return PictureKind::Tiff;
    // Bytes 4 to 7 of a RIFF file hold its length, which varies, so they are passed over between
    // the two comparisons.
    if (size >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0)
        return PictureKind::Webp;
    if (size >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0))
        return PictureKind::Gif;
    return PictureKind::Unknown;
}

// ---------------------------------------------------------------- reading

namespace {

// The kind of the file at path from its first bytes; Unknown with the
// reason when they say none.
PictureKind KindOfFile(const std::string& path, std::string& why) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a pipe. The pread
    // below then fails on it, as a pipe has no offsets, and the caller gets a reason instead of a
    // hang.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return PictureKind::Unknown;
    }
    // Sixteen bytes are enough for the longest signature, WebP's 12. A shorter file gives a
    // smaller count, which PictureKindOfBytes takes as its size.
    unsigned char head[16];
    ssize_t got = pread(fd, head, sizeof head, 0);
    close(fd);
    if (got < 0) {
        why = std::strerror(errno);
        return PictureKind::Unknown;
    }
    PictureKind kind = PictureKindOfBytes(head, std::size_t(got));
    if (kind == PictureKind::Unknown)
        why = got == 0 ? "the file is empty" : UnknownKindReason();
    return kind;
}

// What a reason of the demonstration's readers says, in the words of a
// command line: the check the file failed and what the file holds there.
std::string LoadReasonText(const LoadReason& r, PictureKind kind) {
    // The numbers go through int64_t so that fields of different widths share one conversion.
    auto n = [](int64_t v) { return std::to_string(v); };
    const std::string size = n(r.width) + " x " + n(r.height);
    switch (r.cause) {
    // These two causes, like a truncation in a part not listed below, end in the empty text at the
    // bottom. CaughtBoxMessage adds nothing to its message for an empty cause.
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

// Whether the demonstration's reader refused the file for its kind (a
// version, encoding, depth, header or layout it does not read) rather than
// for what the file holds.
bool RefusedKind(LoadCause cause) {
    // A true answer makes ReadPictureFile try the library on the same file. Causes under default,
    // such as a truncation, a wrong signature or too little memory, are final there, so a new
    // LoadCause is final until it is listed here.
    switch (cause) {
    case LOAD_VERSION:
    case LOAD_ENCODING:
    case LOAD_DEPTH:
    case LOAD_PLANES:
    case LOAD_INFO_HEADER:
    case LOAD_COMPRESSION:
    case LOAD_TOP_DOWN:
    // A missing 256-colour palette counts as a layout not read here, so such a file gets its
    // second try as well.
    case LOAD_NO_PALETTE:
    case LOAD_TOO_MANY_COLOURS:
        return true;
    default:
        return false;
    }
}

// The demonstration's loader, which opens the record's filePath: the name
// in the platform's code page, or, when it cannot be spelt there or is too
// long, the name of a descriptor open on the file.
BOOL LoadThroughProgram(HWND owner, const std::string& path, PictureKind kind, ImageRecord& image,
                        PictureRead& read, LoadReason& reason) {
    std::string name;
    int fd = -1;
    // The limit leaves one of the IMAGE_PATH_CHARS places for the closing zero, which the memcpy
    // below copies along with the name.
    if (!w16::cp1250::FromUtf8(path, name) || name.size() > IMAGE_PATH_CHARS - 1) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            read.why = std::strerror(errno);
            // LoadImageFile is not reached on this path, so the failure box is shown here.
            // ReadPictureFile adds none of its own after this function fails.
            LoadFailureBox(owner);
            return FALSE;
        }
        // This name leads to the file only while the descriptor is open, so fd is closed after
        // LoadImageFile returns and not before. The record's filePath keeps this text afterwards.
        name = "/proc/self/fd/" + std::to_string(fd);
    }
    std::memcpy(image.filePath, name.c_str(), name.size() + 1);
    image.fileKind = kind == PictureKind::Bmp ? FILE_KIND_BMP : FILE_KIND_PCX;
    reason = LoadReason{};
    BOOL loaded = LoadImageFile(owner, image, 1, &reason);
    if (fd >= 0)
        close(fd);
    if (!loaded)
        read.why = LoadReasonText(reason, kind);
    return loaded;
}

} // namespace

namespace {

// The plain picture made into the record: gray and palette pictures as
// 8-bit with their colour table, every other one as 24-bit, rows bottom-up.
// False after the low-memory box when it does not fit.
BOOL StorePicture(HWND owner, const PlainPicture& picture, ImageRecord& image) {
    // The sides narrow to 16 bits here, so the picture has to be within that range already, which
    // is what PictureSizeUsable is there to check. A width of 40000 would turn negative.
    image.width = int16_t(picture.width);
    image.height = int16_t(picture.height);
    // A 24-bit record carries no palette. For the others the palette's length in bytes is divided
    // by 3 to get its number of colours: 768 bytes are 256 entries.
    if (picture.colours == PlainPicture::Colours::Rgb) {
        image.bitsPerPixel = 24;
        image.palette = 0;
        image.grayPalette = 0;
    } else if (!MakeRecordPalette(owner, image, picture.palette.data(),
                                  int(picture.palette.size() / 3),
                                  picture.colours == PlainPicture::Colours::Gray)) {
        return FALSE;
    }
    // pixelBytes is what a row's pixels take and stride is the distance from one stored row to the
    // next. Copies use the first and row positions the second.
    const DWORD pixelBytes = DWORD(picture.width) * DWORD(BytesPerPixel(image));
    const DWORD stride = DWORD(RowBytes(int32_t(pixelBytes)));
    // The loop below fills only pixelBytes of each row, so GMEM_ZEROINIT is what makes any padding
    // after them zero.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, stride * DWORD(picture.height));
    FARPTR pixels = block == 0 ? FARPTR{} : GlobalLock(block);
    // Both a failed allocation and a failed lock end here, hence the test before GlobalFree. The
    // palette made above is deleted and its handle cleared, so that the failed record does not
    // keep a dead handle.
    if (IsNullFar(pixels)) {
        if (block != 0)
            GlobalFree(block);
        if (image.palette != 0)
            DeleteObject(image.palette);
        image.palette = 0;
        OutOfMemoryBox(owner);
        return FALSE;
    }
    const std::size_t rowBytes = std::size_t(picture.width) * picture.Channels();
    // y counts from the top of the plain picture, while the block begins with the bottom row. With
    // a height of 3, row 0 goes to position 2, row 1 to 1 and row 2 to 0.
    for (DWORD y = 0; y < DWORD(picture.height); ++y) {
        BYTE* row = HugeSpan(pixels, (DWORD(picture.height) - 1 - y) * stride, pixelBytes,
                             w16::FarAccess::Write);
        const uint8_t* from = &picture.pixels[y * rowBytes];
        if (picture.colours != PlainPicture::Colours::Rgb) {
            std::memcpy(row, from, rowBytes);
            continue;
        }
        // The record stores blue, green, red and the plain picture red, green, blue, so the outer
        // two bytes of each triple change places. FileRows::Row turns them back when writing.
        for (DWORD x = 0; x < pixelBytes; x += 3) {
            row[x] = from[x + 2];
            row[x + 1] = from[x + 1];
            row[x + 2] = from[x];
        }
    }
    // The record gets the block only now, when it is filled and unlocked. The failures above leave
    // image.bits as it was.
    GlobalUnlock(block);
    image.bits = block;
    return TRUE;
}

// Files that a library reads, through a plain picture.
BOOL ReadThroughLibrary(HWND owner, const std::string& path, PictureKind kind, ImageRecord& image,
                        PictureRead& read) {
    PlainPicture picture;
    bool decoded = false;
    switch (kind) {
    case PictureKind::Jpeg:
        read.reader = "libjpeg-turbo";
        decoded = DecodeJpeg(path, picture, read, read.why);
        break;
    case PictureKind::Tiff:
        read.reader = "libtiff";
        decoded = DecodeTiff(path, picture, read, read.why);
        break;
    case PictureKind::Webp:
        read.reader = "libwebp";
        decoded = DecodeWebp(path, picture, read, read.why);
        break;
    case PictureKind::Gif:
        read.reader = "giflib";
        decoded = DecodeGif(path, picture, read, read.why);
        break;
    // ReadPictureFile sends these two here only after the program's own reader has refused them.
    case PictureKind::Bmp:
    case PictureKind::Pcx:
        read.reader = "SDL_image";
        decoded = DecodeOtherBmpPcx(path, kind, picture, read, read.why);
        break;
    // These kinds have no decoder here and leave decoded false, so the function fails without
    // touching the record's pixels.
    case PictureKind::Png:
    case PictureKind::Unknown:
        break;
    }
    // The record's size field is a signed 32-bit number. A file longer than 2147483647 bytes, or
    // one whose size cannot be asked, is recorded with that largest value.
    struct stat st {};
    image.fileSize =
        stat(path.c_str(), &st) == 0 && st.st_size <= 0x7FFFFFFF ? int32_t(st.st_size) : 0x7FFFFFFF;
    image.modified = 0;
    // StorePicture runs only after a successful decode, so a failed one leaves the record's
    // dimensions, palette and pixels alone.
    return decoded && StorePicture(owner, picture, image);
}

} // namespace

BOOL ReadPictureFile(HWND owner, const std::string& path, ImageRecord& image, PictureRead& read,
                     PictureKind kind) {
    // The result starts afresh, so no warning, metadata or reason from an earlier read with the
    // same object remains.
    read = PictureRead{};
    // Only Unknown has the file's first bytes looked at; a kind named by the caller is taken at
    // its word. When detection fails too, read.why already holds the reason and the switch falls
    // through to the failure box.
    if (kind == PictureKind::Unknown)
        kind = KindOfFile(path, read.why);
    read.kind = kind;
    BOOL loaded = FALSE;
    switch (kind) {
    case PictureKind::Png:
        read.reader = "libpng";
        // This returns at once and so passes by the LoadFailureBox at the end of the function.
        loaded = ReadPngPicture(owner, path, image, read.why, read.warnings, &read.metadata);
        return loaded;
    case PictureKind::Pcx:
    case PictureKind::Bmp: {
        read.reader = "the program's";
        // The count is taken before the first reader runs, so that a later success can tell
        // whether a message box was shown on the way to it.
        const unsigned boxes = w16::MessageBoxCount();
        LoadReason reason{};
        if (LoadThroughProgram(owner, path, kind, image, read, reason))
            return TRUE;
        // A kind that the program's reader does not read, the library may;
        // a file cut short or out of its bounds, or a shortage of memory,
        // fails as the reader said.
        if (!RefusedKind(reason.cause))
            return FALSE;
        // The second attempt fills its own result. Warnings or metadata from one reader therefore
        // do not mix with those of the other, and a failed second attempt leaves read describing
        // the first.
        PictureRead again;
        again.kind = kind;
        const std::string why = read.why;
        if (ReadThroughLibrary(owner, path, kind, image, again)) {
            read = std::move(again);
            // This follows the move, which would otherwise overwrite it. It is true when the box
            // count rose during either attempt although the picture was loaded in the end.
            read.boxesWithdrawn = w16::MessageBoxCount() != boxes;
            return TRUE;
        }
        // The caller hears why the program's reader refused the file; the library's reason is
        // dropped with again.
        read.why = why;
        return FALSE;
    }
    case PictureKind::Jpeg:
    case PictureKind::Tiff:
    case PictureKind::Webp:
    case PictureKind::Gif:
        loaded = ReadThroughLibrary(owner, path, kind, image, read);
        break;
    case PictureKind::Unknown:
        break;
    }
    // PNG, PCX and BMP have returned before this point. When StorePicture has run out of memory,
    // this box comes second, after the low-memory one.
    if (!loaded)
        LoadFailureBox(owner);
    return loaded;
}

// ---------------------------------------------------------------- writing

namespace {

// The 256 colours of an 8-bit record: its palette, or the gray levels of a
// gray record without one. False when the colours are not known.
bool RecordColours(const ImageRecord& image, PALETTEENTRY (&colours)[256]) {
    // A palette may hold fewer than 256 colours. Clearing the array first makes the entries past
    // its end black instead of undefined.
    for (PALETTEENTRY& e : colours)
        e = PALETTEENTRY{0, 0, 0, 0};
    if (image.palette != 0) {
        // GetPaletteEntries writes through a far pointer, so the local array is mapped for the
        // length of the call and unmapped before its entries are used.
        FARPTR local = MapLocalBuffer(colours, WORD(sizeof colours));
        UINT got = GetPaletteEntries(image.palette, 0, 256, local);
        UnmapLocalBuffer(local);
        return got > 0;
    }
    // Without a palette and without the gray mark, nothing says what the indices mean, and the
    // writers refuse the picture.
    if (!image.grayPalette)
        return false;
    for (int i = 0; i < 256; ++i)
        colours[i] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
    return true;
}

// The record's block, locked while the rows are written. The rows are
// reached by host address, a row at a time.
struct LockedRows {
    // bits is set only once the lock has succeeded, so the destructor undoes exactly one lock and
    // does nothing after a failed LockRows. A copy of this object would unlock the block a second
    // time.
    HGLOBAL bits = 0;
    FARPTR block{};
    DWORD pixelBytes = 0, stride = 0, height = 0;

    ~LockedRows() {
        if (bits != 0)
            GlobalUnlock(bits);
    }
    // Row y counted from the top of the picture.
    const BYTE* Top(DWORD y) const {
        // Rows are stored bottom-up, so y = 0 gives the last one in the block. y must be below
        // height, as the unsigned subtraction would wrap otherwise.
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
    // The products are taken in 64 bits: 32767 pixels of 3 bytes make rows of 98301 bytes, and as
    // many rows come to more than 3 thousand million, past a signed 32-bit number.
    int64_t pixelBytes = int64_t(image.width) * BytesPerPixel(image);
    int64_t stride = RowBytes(int32_t(pixelBytes));
    // This check is what lets Top and the writers walk through every row without testing bounds
    // again.
    if (image.bits == 0 || int64_t(GlobalSize(image.bits)) < stride * image.height) {
        why = "the picture's pixel block is missing or shorter than its rows";
        return false;
    }
    rows.block = GlobalLock(image.bits);
    if (IsNullFar(rows.block)) {
        why = "the picture's pixel block cannot be locked";
        return false;
    }
    // From here on the destructor of rows unlocks the block, so this comes after the null test.
    rows.bits = image.bits;
    rows.pixelBytes = DWORD(pixelBytes);
    rows.stride = DWORD(stride);
    rows.height = DWORD(image.height);
    return true;
}

// The low byte goes first, as BMP headers need on any host: 40 becomes 28 00 in hexadecimal.
void PutShort(std::string& s, WORD v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}

// Four bytes, lowest first: 2835, hexadecimal 0B13, is appended as 13 0B 00 00.
void PutLong(std::string& s, DWORD v) {
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// An uncompressed bitmap of the record: 8-bit with a 256-entry colour table
// from its palette, or 24-bit; the rows exactly as stored, padding as 0.
bool WriteBmp(const ImageRecord& image, std::FILE* to, std::string& why) {
    PALETTEENTRY colours[256];
    // A 24-bit picture skips RecordColours and leaves colours unset, so the array may be read only
    // for 8 bits, as the table loop below does.
    if (image.bitsPerPixel == 8 && !RecordColours(image, colours)) {
        why = "the 8-bit picture has no palette, so its colours are not known";
        return false;
    }
    LockedRows rows;
    if (!LockRows(image, rows, why))
        return false;
    // Each table entry takes 4 bytes. The pixels then begin at 14 + 40 + 1024 = 1078 in an 8-bit
    // file and at 54 in a 24-bit one.
    DWORD tableBytes = image.bitsPerPixel == 8 ? 256 * 4 : 0;
    DWORD offBits = 14 + 40 + tableBytes;
    // The sums are made in 64 bits so that the limit can be tested before they are cut to the
    // header's 32-bit fields.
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
    // A positive height tells BMP readers that the bottom row comes first, which is the order the
    // rows are written in below.
    PutLong(head, DWORD(image.height));
    PutShort(head, 1);
    PutShort(head, WORD(image.bitsPerPixel));
    PutLong(head, BI_RGB);
    PutLong(head, DWORD(rowBytes));
    // The field counts pixels per metre: 72 / 0.0254 is 2834.6, rounded to 2835.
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
    // Top(height - 1 - r) undoes its own reversal and gives the block's row r. The padding is
    // written from zeros and not from the block: a BMP row of 5 pixels at 24 bits has 15 bytes and
    // gets 1 more. The first short write ends the loop.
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

// The record's colours as red, green, blue triples: an 8-bit picture's 256
// palette entries. False with the reason when they are not known.
bool PaletteBytes(const ImageRecord& image, uint8_t (&palette)[256 * 3], std::string& why) {
    PALETTEENTRY colours[256];
    if (!RecordColours(image, colours)) {
        why = "the 8-bit picture has no palette, so its colours are not known";
        return false;
    }
    // Entry i takes the three bytes from 3 * i, so entry 5 is at 15, 16 and 17. FileRows::Row
    // finds gray levels by the same rule.
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = colours[i].peRed;
        palette[3 * i + 1] = colours[i].peGreen;
        palette[3 * i + 2] = colours[i].peBlue;
    }
    return true;
}

// How a record's rows become a file's: a gray picture as gray levels, an
// 8-bit colour picture as its indices, a 24-bit one as red, green, blue.
struct FileRows {
    // The rows, the record and the palette are borrowed, so they have to outlive this object. The
    // writers declare it after all three in the same function.
    const LockedRows& rows;
    const ImageRecord& image;
    const uint8_t* palette;

    // The depth is tested first, so grayPalette counts only for 8-bit records.
    PlainPicture::Colours Colours() const {
        return image.bitsPerPixel == 24 ? PlainPicture::Colours::Rgb
               : image.grayPalette      ? PlainPicture::Colours::Gray
                                        : PlainPicture::Colours::Palette;
    }
    // Row y from the top.
    void Row(int y, uint8_t* out) const {
        // out must have room for pixelBytes bytes: three for each pixel of a 24-bit picture, one
        // for each otherwise.
        const BYTE* row = rows.Top(DWORD(y));
        switch (Colours()) {
        case PlainPicture::Colours::Rgb:
            for (DWORD x = 0; x < rows.pixelBytes; x += 3) {
                out[x] = row[x + 2];
                out[x + 1] = row[x + 1];
                out[x + 2] = row[x];
            }
            break;
        // The red byte alone is read, as the three are equal in a gray entry. An index 3 whose
        // entry is 200, 200, 200 is written as 200, so the file needs no palette.
        case PlainPicture::Colours::Gray:
            // Each index stands for the gray level of its palette entry.
            for (DWORD x = 0; x < rows.pixelBytes; ++x)
                out[x] = palette[3 * row[x]];
            break;
        case PlainPicture::Colours::Palette:
            std::memcpy(out, row, rows.pixelBytes);
            break;
        }
    }
};

// The picture as a person sees it, top row first: a gray picture as gray
// levels, an 8-bit colour picture with its palette, a 24-bit one as RGB.
bool WritePng(const ImageRecord& image, std::FILE* to, std::string& why,
              const PictureWriteSettings& settings) {
    uint8_t palette[256 * 3] = {};
    if (image.bitsPerPixel == 8 && !PaletteBytes(image, palette, why))
        return false;
    // The block stays locked until the function returns, and the destructor unlocks it on every
    // way out, failures included.
    LockedRows rows;
    if (!LockRows(image, rows, why))
        return false;
    FileRows file{rows, image, palette};
    PngOutput picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.colours = file.Colours() == PlainPicture::Colours::Rgb    ? PngOutput::Colours::Rgb
                      : file.Colours() == PlainPicture::Colours::Gray ? PngOutput::Colours::Gray
                                                                      : PngOutput::Colours::Palette;
    picture.palette = palette;
    picture.paletteEntries = 256;
    // Rows are converted one at a time as the PNG writer asks for them, so no full copy of the
    // picture is made here. The function holds file by reference and may not be called after this
    // one returns.
    picture.row = [&file](int y, uint8_t* out) { file.Row(y, out); };
    return WriteBandedPng(to, picture, settings.pngLevel, settings.metadata, why);
}

// The kinds written by a library, from a plain picture of the record.
bool WriteThroughLibrary(const ImageRecord& image, PictureKind kind, std::FILE* to,
                         std::string& why, const PictureWriteSettings& settings) {
    uint8_t palette[256 * 3] = {};
    if (image.bitsPerPixel == 8 && !PaletteBytes(image, palette, why))
        return false;
    LockedRows rows;
    if (!LockRows(image, rows, why))
        return false;
    FileRows file{rows, image, palette};
    PlainPicture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.colours = file.Colours();
    // Only an indexed picture takes the palette along, all 768 bytes of it; gray rows have already
    // been turned into levels.
    if (picture.colours == PlainPicture::Colours::Palette)
        picture.palette.assign(palette, palette + sizeof palette);
    const std::size_t rowBytes = std::size_t(picture.width) * picture.Channels();
    // The whole picture is copied before encoding, so for a while it is in memory twice, in the
    // record's block and here.
    picture.pixels.resize(rowBytes * std::size_t(picture.height));
    for (int y = 0; y < picture.height; ++y)
        file.Row(y, &picture.pixels[std::size_t(y) * rowBytes]);
    switch (kind) {
    case PictureKind::Jpeg:
        return EncodeJpeg(picture, settings, to, why);
    case PictureKind::Tiff:
        return EncodeTiff(picture, settings, to, why);
    case PictureKind::Webp:
        return EncodeWebp(picture, settings, to, why);
    case PictureKind::Pcx:
        return EncodePcx(picture, to, why);
    default:
        break;
    }
    // WritePictureStream handles the remaining kinds itself; this reason answers a call made with
    // one of them directly.
    why = std::string("no ") + PictureKindName(kind) + " files are written";
    return false;
}

} // namespace

bool WritePictureStream(const ImageRecord& image, PictureKind kind, std::FILE* to, std::string& why,
                        const PictureWriteSettings& settings) {
    // Nothing here closes or commits the stream. After a failure part of a file may already be in
    // it, which WritePictureFile answers with Abandon.
    switch (kind) {
    case PictureKind::Bmp:
        return WriteBmp(image, to, why);
    case PictureKind::Png:
        return WritePng(image, to, why, settings);
    case PictureKind::Unknown:
        why = "no kind of file is given";
        return false;
    case PictureKind::Gif:
        why = "GIF files are read, not written";
        return false;
    // PCX, JPEG, TIFF and WebP are left and share the path through a plain picture.
    default:
        break;
    }
    return WriteThroughLibrary(image, kind, to, why, settings);
}

bool WritePictureFile(const ImageRecord& image, PictureKind kind, const std::string& path,
                      std::string& why, const PictureWriteSettings& settings) {
    w16::AtomicFile file;
    if (!file.Open(path, why))
        return false;
    if (!WritePictureStream(image, kind, file.Stream(), why, settings)) {
        file.Abandon();
        return false;
    }
    // Commit is reached only after the whole picture went to the stream, and its own failure is
    // the function's failure, with the reason in why.
    return file.Commit(why);
}

// ----------------------------------------------------------------- EXIF

namespace {

// Where the orientation's value stands in the EXIF block (its first IFD's
// entry 0x0112), and the block's byte order; 0 when it has none.
std::size_t OrientationAt(const std::string& exif, bool& bigEndian) {
    // The bytes are read as unsigned, since a char above 127 could be negative and would spoil the
    // shifts. None of these helpers checks bounds; the code below does so before each use.
    auto byte = [&](std::size_t at) { return unsigned(static_cast<unsigned char>(exif[at])); };
    // bigEndian is captured by reference and has to be set before the first call. The tag 0x0112
    // stands as 01 12 in an MM block and as 12 01 in an II block.
    auto get16 = [&](std::size_t at) {
        return bigEndian ? byte(at) << 8 | byte(at + 1) : byte(at) | byte(at + 1) << 8;
    };
    auto get32 = [&](std::size_t at) {
        return bigEndian ? uint32_t(get16(at)) << 16 | get16(at + 2)
                         : uint32_t(get16(at)) | uint32_t(get16(at + 2)) << 16;
    };
    // The lengths are given outright because the marks contain a zero byte, where a plain string
    // comparison would stop. The 8 bytes also cover the offset read at 4.
    if (exif.size() < 8 ||
        (exif.compare(0, 4, "II*\0", 4) != 0 && exif.compare(0, 4, "MM\0*", 4) != 0))
        return 0;
    bigEndian = exif[0] == 'M';
    const uint32_t ifd = get32(4);
    // An offset below 8 would point into the header itself. The sum is made in 64 bits because
    // 0xFFFFFFFF + 2 would wrap to 1 in 32 and pass the test.
    if (ifd < 8 || uint64_t(ifd) + 2 > exif.size())
        return 0;
    const unsigned entries = get16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the 2-byte count. With the directory at 8, entry 0 begins at
        // 10 and entry 1 at 22, and the value of entry 0 is at 18. A found position is therefore
        // never 0, which leaves 0 free to mean none.
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        // The count comes from the file and may promise more entries than the block holds, so each
        // one is checked before it is read.
        if (entry + 12 > exif.size())
            return 0;
        // Tag 0x0112, of type SHORT, one value, kept in the entry itself.
        if (get16(entry) == 0x0112 && get16(entry + 2) == 3 && get32(entry + 4) == 1)
            return entry + 8;
    }
    return 0;
}

} // namespace

int ExifOrientation(const std::string& exif) {
    bool bigEndian = false;
    const std::size_t at = OrientationAt(exif, bigEndian);
    // No usable entry counts as orientation 1, the upright picture, and so does a value outside 1
    // to 8 below.
    if (at == 0)
        return 1;
    const unsigned char* v = reinterpret_cast<const unsigned char*>(exif.data()) + at;
    // The two bytes are joined in the block's own order: 00 06 after MM and 06 00 after II both
    // give 6.
    const int orientation = bigEndian ? v[0] << 8 | v[1] : v[0] | v[1] << 8;
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

void ClearExifOrientation(std::string& exif) {
    bool bigEndian = false;
    const std::size_t at = OrientationAt(exif, bigEndian);
    if (at == 0)
        return;
    // The value 1 is written over the old one in the block's byte order. The length does not
    // change, so every offset stored in the block stays right.
    exif[at] = char(bigEndian ? 0 : 1);
    exif[at + 1] = char(bigEndian ? 1 : 0);
}

std::string PictureMemoryCause() {
    // Shifting by 20 turns bytes into megabytes: 2147483648 becomes 2048.
    const std::string limit = std::to_string(w16::GlobalBytesLimit() >> 20);
    // This comes before the advice on W16_MEMORY, since a larger allowance does not help when the
    // system itself has refused.
    if (w16::GlobalHostRefused())
        return "the system gives no more memory (" + limit +
               " MB of emulated global memory were allowed; a limit such as ulimit -v may "
               "stand in the way)";
    // W16_MEMORY takes at most 4095 megabytes; unset, the memory takes all
    // the machine and the descriptor table give.
    if (std::getenv("W16_MEMORY") != nullptr)
        return "the picture does not fit in the " + limit +
               " MB of emulated global memory; give W16_MEMORY more megabytes (up to 4095) or "
               "leave it unset";
    return "the picture does not fit in the " + limit +
           " MB of emulated global memory, the most it takes here";
}

CaughtBox CatchBox(const w16::MessageBoxRequest& request) {
    // Only the beginning of the box's text is compared, so a box that goes on after these words is
    // still recognized.
    auto starts = [&](const std::string& text) {
        return request.text.compare(0, text.size(), text) == 0;
    };
    const CaughtBox::What what =
        starts(CP1250("Kevés a szabad memória!"))     ? CaughtBox::What::LowMemory
        : starts(CP1250("Hiba a file betöltésénél!")) ? CaughtBox::What::LoadFailure
                                                      : CaughtBox::What::Other;
    // The console line is kept for every kind of box, though CaughtBoxMessage shows it only for
    // Other.
    return CaughtBox{what, w16::ConsoleLine(request)};
}

std::string CaughtBoxMessage(const CaughtBox& box, const std::string& cause) {
    // The colon comes with the cause, so the message reads "cannot be loaded: the file is empty"
    // with one and plain "cannot be loaded" without.
    const std::string because = cause.empty() ? "" : ": " + cause;
    switch (box.what) {
    case CaughtBox::What::LowMemory:
        // The cause passed in is not used here. PictureMemoryCause looks at the memory's state at
        // the time of this call, so the message should be made before that state changes.
        return "not enough memory: " + PictureMemoryCause();
    case CaughtBox::What::LoadFailure:
        return "cannot be loaded" + because;
    case CaughtBox::What::Other:
        break;
    }
    return "the program shows \"" + box.line + "\"" + because;
}
