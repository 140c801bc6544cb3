// zelkorin's JPEG, TIFF, WebP and GIF readers and writers: each opens the
// picture module (tools/picture_module.h) on its first call, once for the
// whole run, and hands the file to the module's own. When the module cannot
// be opened, or is not this build's, each call fails with the reason, as a
// file that cannot be read or written does.
#include "tools/picture_module.h"

#include "internal/program_files.h"
#include "tools/library_functions.h"

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

struct Opened {
    const PictureModule* module = nullptr;
    std::string why; // what is wrong when there is no module
};

Opened Open() {
    Opened opened;
    const std::string path = w16::files::ProgramFolder() + "/../libexec/" +
                             w16::files::PackageName() + "/" PICTURE_MODULE_FILE;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        opened.why = std::string("which cannot be loaded: ") + dlerror();
        return opened;
    }
    const PictureModule* (*entry)() = nullptr;
    const PictureModule* module =
        LibraryFunction(library, PICTURE_MODULE_ENTRY, entry) ? entry() : nullptr;
    if (module == nullptr) {
        opened.why = "but " + path + " is not it";
        return opened;
    }
    if (std::strcmp(module->version, MIRVALEN_VERSION) != 0 ||
        module->layout != PictureModuleLayout()) {
        opened.why = "but " + path + " is that of another build (" + module->version +
                     "), not of this one (" MIRVALEN_VERSION ")";
        return opened;
    }
    opened.module = module;
    return opened;
}

// The module, opened by the first call from whichever thread.
const PictureModule* Module(const char* kind, std::string& why) {
    static const Opened opened = Open();
    if (opened.module == nullptr)
        why = std::string(kind) +
              " files are read and written through zelkorin's picture module, " + opened.why;
    return opened.module;
}

} // namespace

bool DecodeJpeg(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    const PictureModule* m = Module("JPEG", why);
    return m != nullptr && m->decodeJpeg(path, picture, read, why);
}

bool DecodeTiff(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    const PictureModule* m = Module("TIFF", why);
    return m != nullptr && m->decodeTiff(path, picture, read, why);
}

bool DecodeWebp(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    const PictureModule* m = Module("WebP", why);
    return m != nullptr && m->decodeWebp(path, picture, read, why);
}

bool DecodeGif(const std::string& path, PlainPicture& picture, PictureRead& read,
               std::string& why) {
    const PictureModule* m = Module("GIF", why);
    return m != nullptr && m->decodeGif(path, picture, read, why);
}

bool EncodeJpeg(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    const PictureModule* m = Module("JPEG", why);
    return m != nullptr && m->encodeJpeg(picture, settings, to, why);
}

bool EncodeTiff(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    const PictureModule* m = Module("TIFF", why);
    return m != nullptr && m->encodeTiff(picture, settings, to, why);
}

bool EncodeWebp(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    const PictureModule* m = Module("WebP", why);
    return m != nullptr && m->encodeWebp(picture, settings, to, why);
}
