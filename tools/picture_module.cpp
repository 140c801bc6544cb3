// A picture module's one exported name (tools/picture_module.h), for the
// kind its build names: PICTURE_MODULE_KIND, read by PICTURE_MODULE_DECODE
// and written by PICTURE_MODULE_ENCODE.
#include "tools/picture_module.h"

extern "C" __attribute__((visibility("default"))) const PictureModule* zelkorin_picture_module() {
    static const PictureModule module = {MIRVALEN_VERSION, PictureModuleLayout(),
                                         PICTURE_MODULE_KIND, PICTURE_MODULE_DECODE,
                                         PICTURE_MODULE_ENCODE};
    return &module;
}
