// The BMP and PCX files that the demonstration's readers refuse, read
// through SDL_image, and PCX files written by the project's own writer.
#include "tools/picture_codecs.h"

#include "tools/library_functions.h"
#include "tools/pcx_writer.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace {

// SDL_image and SDL, opened when a file first needs them: a run that reads
// no such file loads no library of the display.
struct SdlImage {
    // True only when every function pointer below was found, so it must be checked before any of
    // them is called.
    bool loaded = false;
    std::string why;
    SDL_RWops* (*RWFromFile)(const char*, const char*) = nullptr;
    int (*RWclose)(SDL_RWops*) = nullptr;
    SDL_Surface* (*LoadBMP_RW)(SDL_RWops*) = nullptr;
    SDL_Surface* (*LoadPCX_RW)(SDL_RWops*) = nullptr;
    SDL_Surface* (*ConvertSurfaceFormat)(SDL_Surface*, Uint32, Uint32) = nullptr;
    void (*FreeSurface)(SDL_Surface*) = nullptr;
    int (*LockSurface)(SDL_Surface*) = nullptr;
    void (*UnlockSurface)(SDL_Surface*) = nullptr;
    const char* (*GetError)() = nullptr;
};

// Tries to open the library on the first call only; later calls get the same object, whether that
// try succeeded or failed. The library is never closed, since the pointers in the static object
// stay in use.
const SdlImage& OpenSdlImage() {
    static SdlImage sdl;
    static bool tried = false;
    if (tried)
        return sdl;
    tried = true;
    // RTLD_NOW resolves the library's undefined functions here, so a broken installation shows as
    // a failed open and not in the middle of decoding.
    void* library = dlopen("libSDL2_image-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        sdl.why = dlerror();
        return sdl;
    }
    // dlsym looks in the library's own dependencies too: SDL's functions.
    sdl.loaded = LibraryFunction(library, "SDL_RWFromFile", sdl.RWFromFile) &&
                 LibraryFunction(library, "SDL_RWclose", sdl.RWclose) &&
                 LibraryFunction(library, "IMG_LoadBMP_RW", sdl.LoadBMP_RW) &&
                 LibraryFunction(library, "IMG_LoadPCX_RW", sdl.LoadPCX_RW) &&
                 LibraryFunction(library, "SDL_ConvertSurfaceFormat", sdl.ConvertSurfaceFormat) &&
                 LibraryFunction(library, "SDL_FreeSurface", sdl.FreeSurface) &&
                 LibraryFunction(library, "SDL_LockSurface", sdl.LockSurface) &&
                 LibraryFunction(library, "SDL_UnlockSurface", sdl.UnlockSurface) &&
                 LibraryFunction(library, "SDL_GetError", sdl.GetError);
    // The chain above stops at the first name it cannot find, and the pointers after that one stay
    // null.
    if (!sdl.loaded)
        sdl.why = "SDL_image lacks a function it should have";
    return sdl;
}

} // namespace

// SDL_image decodes the file into a surface. Surfaces with a palette and at most 8 bits a pixel
// keep their indexes; the others become RGB. The palette is appended to, so picture must come in
// with an empty one. On false, why holds the reason.
bool DecodeOtherBmpPcx(const std::string& path, PictureKind kind, PlainPicture& picture,
                       PictureRead& read, std::string& why) {
    const SdlImage& sdl = OpenSdlImage();
    if (!sdl.loaded) {
        why = "SDL_image cannot be opened: " + sdl.why;
        return false;
    }
    SDL_RWops* file = sdl.RWFromFile(path.c_str(), "rb");
    if (file == nullptr) {
        why = sdl.GetError();
        return false;
    }
    // The caller's kind picks the loader, not the file's contents. Neither loader closes the
    // stream, so it is closed here whether or not a surface came back.
    SDL_Surface* surface = kind == PictureKind::Bmp ? sdl.LoadBMP_RW(file) : sdl.LoadPCX_RW(file);
    sdl.RWclose(file);
    if (surface == nullptr) {
        why = sdl.GetError();
        if (why.empty())
            why = "the file cannot be decoded";
        return false;
    }
    // From here on a failure only clears ok, because the surface must still be freed at the end.
    bool ok = PictureSizeUsable(surface->w, surface->h, why);
    const SDL_PixelFormat* format = surface->format;
    if (ok && format->palette != nullptr && format->BitsPerPixel <= 8) {
        picture.width = surface->w;
        picture.height = surface->h;
        picture.colours = PlainPicture::Colours::Palette;
        // An index is one byte, so entries past 256 could never be used.
        for (int i = 0; i < format->palette->ncolors && i < 256; ++i) {
            picture.palette.push_back(format->palette->colors[i].r);
            picture.palette.push_back(format->palette->colors[i].g);
            picture.palette.push_back(format->palette->colors[i].b);
        }
        picture.pixels.assign(std::size_t(surface->w) * surface->h, 0);
        const int bits = format->BitsPerPixel;
        // In SDL's 4321 order the leftmost pixel sits in the lowest bits of its byte; otherwise it
        // sits in the highest.
        const bool lsb = SDL_PIXELORDER(format->format) == SDL_BITMAPORDER_4321;
        sdl.LockSurface(surface);
        for (int y = 0; y < surface->h; ++y) {
            // Rows are pitch bytes apart, which can be more than the pixels need.
            const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
            for (int x = 0; x < surface->w; ++x) {
                unsigned v;
                if (bits == 8) {
                    v = row[x];
                } else {
                    // With 4 bits a pixel, x = 3 gives bit 12: byte 1, and a shift of 8 - 4 - 4 =
                    // 0 for the low half, or 4 in the lsb order. The mask is then 15.
                    int bit = x * bits;
                    int shift = lsb ? bit % 8 : 8 - bits - bit % 8;
                    v = (row[bit / 8] >> shift) & ((1u << bits) - 1);
                }
                picture.pixels[std::size_t(y) * surface->w + x] = uint8_t(v);
            }
        }
        sdl.UnlockSurface(surface);
    } else if (ok) {
        // RGB24 has no place for alpha, so the loss is reported, even if every pixel happens to be
        // opaque.
        if (format->Amask != 0)
            read.warnings.push_back("its alpha channel is dropped");
        // RGB24 means the bytes red, green, blue in memory on any machine, so whole rows can be
        // copied as they are.
        SDL_Surface* rgb = sdl.ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
        ok = rgb != nullptr;
        if (!ok) {
            why = sdl.GetError();
        } else {
            picture.width = rgb->w;
            picture.height = rgb->h;
            picture.colours = PlainPicture::Colours::Rgb;
            picture.pixels.resize(std::size_t(rgb->w) * rgb->h * 3);
            sdl.LockSurface(rgb);
            // Copied row by row to leave out the padding: a row 3 pixels wide needs 9 bytes but
            // may take 12 in the surface.
            for (int y = 0; y < rgb->h; ++y)
                std::memcpy(&picture.pixels[std::size_t(y) * rgb->w * 3],
                            static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch,
                            std::size_t(rgb->w) * 3);
            sdl.UnlockSurface(rgb);
            sdl.FreeSurface(rgb);
        }
    }
    sdl.FreeSurface(surface);
    return ok;
}

// RGB pictures go to the writer as they are. Gray and palette pictures are both written as indexes
// with a full table of 256 colours; for gray, entry i is the gray level i, so the pixels need no
// change.
bool EncodePcx(const PlainPicture& picture, std::FILE* to, std::string& why) {
    std::string bytes;
    if (picture.colours == PlainPicture::Colours::Rgb) {
        bytes = pcx::EncodeRgb(picture.width, picture.height, picture.pixels);
    } else {
        // Starts as all black, so a short palette is filled up: 16 colours set the first 48 bytes
        // and the other 720 stay 0.
        std::vector<uint8_t> palette(256 * 3, 0);
        if (picture.colours == PlainPicture::Colours::Gray)
            for (int i = 0; i < 256; ++i)
                palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
        else
            std::copy_n(picture.palette.begin(), std::min<std::size_t>(768, picture.palette.size()),
                        palette.begin());
        bytes = pcx::EncodeIndexed(picture.width, picture.height, picture.pixels, palette);
    }
    return WritePictureBytes(to, bytes.data(), bytes.size(), why);
}
