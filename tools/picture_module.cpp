// The picture module's one exported name (tools/picture_module.h).
#include "tools/picture_module.h"

extern "C" __attribute__((visibility("default"))) const PictureModule* zelkorin_picture_module() {
    static const PictureModule module = {
        MIRVALEN_VERSION, PictureModuleLayout(),
        DecodeJpeg,       DecodeTiff,
        DecodeWebp,       DecodeGif,
        EncodeJpeg,       EncodeTiff,
        EncodeWebp,
    };
    return &module;
}
