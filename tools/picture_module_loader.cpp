// zelkorin's JPEG, TIFF, WebP and GIF readers and writers: each opens the
// picture module of its kind (tools/picture_module.h) on its first call,
// once for the whole run, and hands the file to the module's own. When the
// module cannot be opened, or is not this build's, each call fails with
// the reason, as a file that cannot be read or written does.
#include "tools/picture_module.h"

#include "internal/program_files.h"
#include "tools/library_functions.h"

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

enum ModuleKind { kJpeg, kTiff, kWebp, kGif };

// Each kind's name and the module's file name.
const char* const kModules[][2] = {
    {"JPEG", "zelkorin-jpeg.so"},
    {"TIFF", "zelkorin-tiff.so"},
    {"WebP", "zelkorin-webp.so"},
    {"GIF", "zelkorin-gif.so"},
};

struct Opened {
    const PictureModule* module = nullptr;
    std::string why; // what is wrong when there is no module
};

Opened Open(ModuleKind kind) {
    Opened opened;
    const std::string path = w16::files::ProgramFolder() + "/../libexec/" +
                             w16::files::PackageName() + "/" + kModules[kind][1];
    // Bound lazily: a module's libraries bring their own dependencies (the
    // shared C++ runtime among them), which a run calls little of.
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        opened.why = std::string("which cannot be loaded: ") + dlerror();
        return opened;
    }
    const PictureModule* (*entry)() = nullptr;
    const PictureModule* module =
        LibraryFunction(library, PICTURE_MODULE_ENTRY, entry) ? entry() : nullptr;
    if (module == nullptr || std::strcmp(module->kind, kModules[kind][0]) != 0) {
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

// The kind's module, opened by the first call from whichever thread.
template <ModuleKind kind> const PictureModule* Module(std::string& why) {
    static const Opened opened = Open(kind);
    if (opened.module == nullptr)
        why = std::string(kModules[kind][0]) +
              " files are read and written through zelkorin's picture module of their kind, " +
              opened.why;
    return opened.module;
}

} // namespace

bool DecodeJpeg(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    const PictureModule* m = Module<kJpeg>(why);
    return m != nullptr && m->decode(path, picture, read, why);
}

bool DecodeTiff(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    const PictureModule* m = Module<kTiff>(why);
    return m != nullptr && m->decode(path, picture, read, why);
}

bool DecodeWebp(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    const PictureModule* m = Module<kWebp>(why);
    return m != nullptr && m->decode(path, picture, read, why);
}

bool DecodeGif(const std::string& path, PlainPicture& picture, PictureRead& read,
               std::string& why) {
    const PictureModule* m = Module<kGif>(why);
    return m != nullptr && m->decode(path, picture, read, why);
}

bool EncodeJpeg(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    const PictureModule* m = Module<kJpeg>(why);
    return m != nullptr && m->encode(picture, settings, to, why);
}

bool EncodeTiff(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    const PictureModule* m = Module<kTiff>(why);
    return m != nullptr && m->encode(picture, settings, to, why);
}

bool EncodeWebp(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    const PictureModule* m = Module<kWebp>(why);
    return m != nullptr && m->encode(picture, settings, to, why);
}
