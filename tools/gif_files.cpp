// GIF files through giflib: the first frame with its colour table and
// comments; transparency and the other frames dropped with a warning.
#include "tools/picture_codecs.h"

#include <gif_lib.h>

#include <cstring>

// Decodes a GIF's first frame with giflib, which loads the whole file into memory before anything
// is copied. A damaged file still passes, with a warning, when its first frame has pixels. The
// size, colour table, indexes and comments come from that frame, and what is dropped is told in
// read.warnings. Once the file is open, every path runs down to the closing call.
bool DecodeGif(const std::string& path, PlainPicture& picture, PictureRead& read,
               std::string& why) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        why = GifErrorString(error) ? GifErrorString(error) : "not a GIF file";
        return false;
    }
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
    if (!ok) {
        // GifErrorString gives null for a code it does not know, and also when reading went well
        // but found no frame; the fixed text serves then.
        why = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "no picture in the file";
        // A file cut short still gives the frames read before the end.
        ok = gif->ImageCount > 0 && gif->SavedImages[0].RasterBits != nullptr;
        if (ok)
            read.warnings.push_back(why);
    }
    if (ok) {
        const SavedImage& frame = gif->SavedImages[0];
        const GifImageDesc& d = frame.ImageDesc;
        // A frame's own colour table goes before the file's shared one; either may be absent.
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        ok = PictureSizeUsable(d.Width, d.Height, why) && map != nullptr;
        if (ok) {
            // The size is the frame's, not that of the GIF's logical screen, to match RasterBits:
            // one byte a pixel, with no padding.
            picture.width = d.Width;
            picture.height = d.Height;
            picture.colours = PlainPicture::Colours::Palette;
            for (int i = 0; i < map->ColorCount; ++i) {
                picture.palette.push_back(map->Colors[i].Red);
                picture.palette.push_back(map->Colors[i].Green);
                picture.palette.push_back(map->Colors[i].Blue);
            }
            picture.pixels.assign(std::size_t(d.Width) * d.Height, 0);
            // giflib's whole-file reading puts interlaced rows in order.
            std::memcpy(picture.pixels.data(), frame.RasterBits, picture.pixels.size());
            GraphicsControlBlock control;
            // The call fails when the frame has no graphics control block, and control is then not
            // looked at.
            if (DGifSavedExtensionToGCB(gif, 0, &control) == GIF_OK &&
                control.TransparentColor != NO_TRANSPARENT_COLOR)
                read.warnings.push_back("its transparent colour is dropped");
            if (gif->ImageCount > 1)
                read.warnings.push_back("only its first frame of " +
                                        std::to_string(gif->ImageCount) + " is read");
            for (int i = 0; i < frame.ExtensionBlockCount; ++i)
                if (frame.ExtensionBlocks[i].Function == COMMENT_EXT_FUNC_CODE)
                    read.metadata.texts.emplace_back(
                        "Comment",
                        std::string(reinterpret_cast<const char*>(frame.ExtensionBlocks[i].Bytes),
                                    std::size_t(frame.ExtensionBlocks[i].ByteCount)));
        } else if (map == nullptr) {
            why = "the first picture has no colour table";
        }
    }
    // Closing frees the frames and colour tables, so everything kept has been copied by now.
    DGifCloseFile(gif, &error);
    return ok;
}
