// WebP files through libwebp: the first frame, lossy or lossless, the ICC
// profile and EXIF block kept through its demuxer and muxer.
#include "tools/picture_codecs.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Converts between WebP files and PlainPicture pixels, with libwebp doing the compression and its
// container calls carrying ICC and EXIF. Decoding loads the whole file into one string, and the
// demuxer then hands out pointers into that string, so it must outlive them. Encoding goes the
// other way: pixels become a bare WebP image in memory, which is wrapped in a container only when
// there is metadata to add, then written to the caller's stream. Failures return false; those
// found here put their reason in why.
bool ReadWhole(const std::string& path, std::string& bytes, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    while (true) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The reason is taken before close, which may change errno.
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    close(fd);
    return true;
}

} // namespace

// The size is checked before the pixel buffer is allocated. Metadata is copied into read even when
// the pixels then fail to decode, so read counts only when the result is true.
bool DecodeWebp(const std::string& path, PlainPicture& picture, PictureRead& read,
                std::string& why) {
    std::string bytes;
    if (!ReadWhole(path, bytes, why))
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
        why = "not a WebP file the library can read";
        return false;
    }
    if (!PictureSizeUsable(features.width, features.height, why))
        return false;
    if (features.has_animation)
        read.warnings.push_back("only its first frame is read");
    picture.width = features.width;
    picture.height = features.height;
    picture.colours = PlainPicture::Colours::Rgb;
    // Rows are packed without padding: a 5 x 2 picture takes 5 * 2 * 3 = 30 bytes, with a stride
    // of 15.
    picture.pixels.resize(std::size_t(picture.width) * picture.height * 3);
    WebPData whole{data, bytes.size()};
    WebPDemuxer* demux = WebPDemux(&whole);
    WebPIterator frame{};
    // The whole file is the fallback when there is no demuxer or no frame 1. The plain decoder
    // does not take an animated file whole, so it is normally given the first frame's own data.
    const uint8_t* frameData = data;
    std::size_t frameSize = bytes.size();
    if (demux != nullptr && WebPDemuxGetFrame(demux, 1, &frame)) {
        frameData = frame.fragment.bytes;
        frameSize = frame.fragment.size;
    }
    bool ok = WebPDecodeRGBInto(frameData, frameSize, picture.pixels.data(), picture.pixels.size(),
                                picture.width * 3) != nullptr;
    if (demux != nullptr) {
        // The iterator starts zeroed, so a non-null pointer means a frame was obtained. Iterators
        // are released before the demuxer is deleted.
        if (frame.fragment.bytes != nullptr)
            WebPDemuxReleaseIterator(&frame);
        WebPChunkIterator chunk;
        if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
            // Copied, because the chunk points into the file's bytes, which go away on return.
            read.metadata.icc.assign(reinterpret_cast<const char*>(chunk.chunk.bytes),
                                     chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
            std::string exif(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
            // Some writers keep the JPEG's "Exif\0\0" in front.
            if (exif.compare(0, 6, std::string(kExifMark, 6)) == 0)
                exif.erase(0, 6);
            read.metadata.exif = exif;
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
    }
    // Tested only now so that the demuxer is freed on failure too.
    if (!ok) {
        why = "the WebP data cannot be decoded";
        return false;
    }
    if (features.has_alpha)
        read.warnings.push_back("its alpha channel is dropped");
    return true;
}

bool EncodeWebp(const PlainPicture& picture, const PictureWriteSettings& settings, std::FILE* to,
                std::string& why) {
    // Left empty when the picture is already RGB, which makes the next line use its own pixels
    // without a copy.
    std::vector<uint8_t> rgb =
        picture.colours == PlainPicture::Colours::Rgb ? std::vector<uint8_t>() : RgbPixels(picture);
    const uint8_t* pixels = rgb.empty() ? picture.pixels.data() : rgb.data();
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION) {
        why = "WebP files hold at most " + std::to_string(WEBP_MAX_DIMENSION) +
              " pixels in each direction";
        return false;
    }
    uint8_t* encoded = nullptr;
    // The encoder allocates the result, to be freed with WebPFree, and reports failure as size 0.
    // Quality applies to lossy output alone, and 0 or less means 75.
    std::size_t size =
        settings.lossless
            ? WebPEncodeLosslessRGB(pixels, picture.width, picture.height, picture.width * 3,
                                    &encoded)
            : WebPEncodeRGB(pixels, picture.width, picture.height, picture.width * 3,
                            float(settings.quality > 0 ? settings.quality : 75), &encoded);
    if (size == 0) {
        why = "the WebP encoder failed";
        WebPFree(encoded);
        return false;
    }
    const PictureMetadata* m = settings.metadata;
    bool ok = true;
    if (m != nullptr && (!m->icc.empty() || !m->exif.empty())) {
        WebPMux* mux = WebPMuxNew();
        WebPData image{encoded, size}, out{nullptr, 0};
        // The 0 makes the muxer refer to the encoded bytes instead of copying them, so they are
        // freed only after the muxer is deleted.
        ok = mux != nullptr && WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK;
        if (ok && !m->icc.empty()) {
            WebPData icc{reinterpret_cast<const uint8_t*>(m->icc.data()), m->icc.size()};
            ok = WebPMuxSetChunk(mux, "ICCP", &icc, 1) == WEBP_MUX_OK;
        }
        if (ok && !m->exif.empty()) {
            WebPData exif{reinterpret_cast<const uint8_t*>(m->exif.data()), m->exif.size()};
            ok = WebPMuxSetChunk(mux, "EXIF", &exif, 1) == WEBP_MUX_OK;
        }
        // Once a step has failed, ok skips the remaining ones, and nothing is written to the
        // stream.
        ok = ok && WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
        if (ok)
            ok = WritePictureBytes(to, out.bytes, out.size, why);
        else
            why = "the WebP file's metadata cannot be added";
        // Frees the assembled file; out starts as null and 0, so this is harmless when assembly
        // was never reached.
        WebPDataClear(&out);
        WebPMuxDelete(mux);
    } else {
        ok = WritePictureBytes(to, encoded, size, why);
    }
    WebPFree(encoded);
    return ok;
}
