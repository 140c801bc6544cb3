// Picture files, through the module that the zelkorin command reads and
// writes them with. A failure's message is the line the command prints for
// it, without the program's name in front: the file's name, the box the
// program showed and its cause.
#include "zelkorin/files.h"

#include "library/platform_session.h"
#include "tools/operations.h"
#include "tools/picture_files.h"

#include <cstdio>

namespace zelkorin {

namespace {

using detail::OwnedRecord;
using detail::PlatformSession;

// Taking the error by value lets the caller's object be edited and returned. Its code stays as it
// was; only the message gains the prefix, so "cannot be written: disk full" for out.png becomes
// "out.png: cannot be written: disk full".
Error Labelled(const std::string& label, Error error) {
    error.message = label + ": " + error.message;
    return error;
}

// Reads path into an empty record, as the command loads its INPUT.
Result<void> ReadRecord(PlatformSession& session, const std::string& path, ImageRecord& record,
                        std::vector<std::string>* warnings = nullptr) {
    PictureRead read;
    const BOOL loaded = ReadPictureFile(0, path, record, read);
    // A box counts as a failure even when the reader reports success, so both signs are checked
    // before the record is used.
    if (!loaded || session.BoxShown()) {
        // With no box shown, read.why is the whole cause. Otherwise TakeBoxes joins the boxes'
        // lines, and a low-memory box changes the code to out_of_memory.
        if (!session.BoxShown())
            return Labelled(path, Error{ErrorCode::read_failed, read.why});
        return Labelled(path, session.TakeBoxes(ErrorCode::read_failed, read.why));
    }
    // The caller's vector is replaced, not appended to, and is left untouched when the read fails.
    if (warnings != nullptr)
        *warnings = read.warnings;
    // ToRecord sets the same flag, so a record from a file and one from a view enter the
    // operations alike.
    record.ownPalette = 1;
    return {};
}

// The kind of file an output's name asks for, as the command takes it.
Result<PictureKind> OutputKind(const std::string& path) {
    // The kind comes from the name alone. Callers ask for it before they open a session, so an
    // unusable output name fails before any picture is read or converted.
    const PictureKind kind = PictureKindOfName(path);
    if (kind == PictureKind::Unknown)
        return Error{ErrorCode::invalid_argument,
                     "the output's name must end in .bmp, .png, .pcx, .jpg, .tif or .webp: " +
                         path};
    // A kind can be known for reading and still have no writer, hence a second test with its own
    // message.
    if (!PictureKindWritten(kind))
        return Error{ErrorCode::invalid_argument,
                     std::string(PictureKindName(kind)) +
                         " files are read, not written; name the output .png, .bmp, .pcx, .jpg, "
                         ".tif or .webp: " +
                         path};
    return kind;
}

// The caller's session must still be open, as the record's pixels lie in the platform's memory.
Result<void> WriteRecord(const ImageRecord& record, PictureKind kind, const std::string& path) {
    std::string why;
    if (!WritePictureFile(record, kind, path, why))
        return Labelled(path, Error{ErrorCode::write_failed, "cannot be written: " + why});
    return {};
}

} // namespace

Result<Image> read(const std::string& path, std::vector<std::string>* warnings) {
    PlatformSession session;
    // Declared after the session so that it is destroyed first: the record's block and palette are
    // freed while the platform's lock is still held.
    OwnedRecord owned;
    if (Result<void> done = ReadRecord(session, path, owned.record, warnings); !done)
        return done.error();
    return detail::FromRecord(session, owned.record);
}

Result<void> write(const std::string& path, const ImageView& image) {
    Result<PictureKind> kind = OutputKind(path);
    if (!kind)
        return kind.error();
    PlatformSession session;
    OwnedRecord owned;
    if (Result<void> made = detail::ToRecord(session, image, owned.record); !made)
        return made.error();
    return WriteRecord(owned.record, kind.value(), path);
}

Result<void> process_file(const std::string& input, const std::string& output,
                          std::span<const std::string> operations) {
    Result<PictureKind> kind = OutputKind(output);
    if (!kind)
        return kind.error();
    PlatformSession session;
    OwnedRecord owned;
    if (Result<void> done = ReadRecord(session, input, owned.record); !done)
        return done.error();
    // The operations run in order on one record, each on the result of the one before. The output
    // is written after the last has succeeded, so a failing operation leaves the output file
    // untouched. An empty list just converts the file.
    for (const std::string& operation : operations) {
        std::string error;
        const bool done = ApplyOperationArgument(0, operation.c_str(), owned.record, error);
        // Boxes are looked at before the return value, so that their text becomes the error
        // whichever value came back.
        if (session.BoxShown())
            return Labelled(input, session.TakeBoxes(ErrorCode::out_of_memory, operation));
        if (!done)
            return Error{ErrorCode::invalid_argument, error};
    }
    return WriteRecord(owned.record, kind.value(), output);
}

} // namespace zelkorin

namespace zelkorin {

// True also for kinds that can be read but not written, which OutputKind refuses.
bool is_picture_name(const std::string& name) {
    return PictureKindOfName(name) != PictureKind::Unknown;
}

Result<std::string> into_extension(const std::string& input, const std::string& format) {
    PictureKind kind = PictureKindOfWord(format);
    // A format that is given decides alone, and the input is not opened; an empty one leaves the
    // choice to the input's bytes.
    if (!format.empty()) {
        if (kind == PictureKind::Unknown || !PictureKindWritten(kind))
            return Error{ErrorCode::invalid_argument,
                         "the format must be bmp, png, pcx, jpeg, tiff or webp, not '" + format +
                             "'"};
        return std::string(PictureKindExtension(kind));
    }
    // The kind written for the input's own, from its first bytes.
    unsigned char head[16];
    // Stays 0 when the file cannot be opened, so the kind is then chosen from no bytes at all and
    // no error is returned. The count also tells how much of head has been filled in.
    std::size_t got = 0;
    if (std::FILE* file = std::fopen(input.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    return std::string(PictureKindExtension(PictureKindWrittenFor(PictureKindOfBytes(head, got))));
}

} // namespace zelkorin
