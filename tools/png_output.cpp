// The rows are cut into bands of about 256 KB of filtered bytes, whatever the
// number of threads, so that the file is the same for any of them. Each band
// is filtered and deflated on its own as a raw deflate stream ending on a
// byte boundary (a sync flush), the last one finished; the streams one after
// another are one deflate stream, framed by the zlib header and the Adler-32
// checksum of the whole, combined from the bands' own.
#include "tools/png_output.h"

#include "ops/bands.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kBandBytes = 256 * 1024;
// What the bands being deflated at one time may take in all.
constexpr std::size_t kGroupBytes = 4 << 20;

void PutLong(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((v >> shift) & 0xFF);
}

// One chunk: its length, type, data and the CRC of type and data.
void PutChunk(std::string& out, const char type[4], const std::string& data) {
    PutLong(out, uint32_t(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    PutLong(out,
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The absolute values of a filtered row's bytes taken as signed: the
// smaller the sum, the better the row deflates.
uint64_t Cost(const uint8_t* row, std::size_t n) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += row[i] < 128 ? row[i] : 256 - row[i];
    return sum;
}

uint8_t Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters row (previous: the row above, zeros for the first) into out:
// the filter byte, then the bytes. Each of the five filters is tried and
// the one of least cost kept, as libpng's adaptive filtering does; palette
// pictures are not filtered.
void FilterRow(const uint8_t* row, const uint8_t* previous, std::size_t n, int bpp, bool adaptive,
               uint8_t* out, std::vector<uint8_t>& trial) {
    if (!adaptive) {
        out[0] = 0;
        std::memcpy(out + 1, row, n);
        return;
    }
    uint8_t* f[5] = {trial.data(), trial.data() + n, trial.data() + 2 * n, trial.data() + 3 * n,
                     trial.data() + 4 * n};
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= std::size_t(bpp) ? row[i - bpp] : 0;
        const int b = previous[i];
        const int c = i >= std::size_t(bpp) ? previous[i - bpp] : 0;
        const int x = row[i];
        f[0][i] = uint8_t(x);
        f[1][i] = uint8_t(x - a);
        f[2][i] = uint8_t(x - b);
        f[3][i] = uint8_t(x - ((a + b) >> 1));
        f[4][i] = uint8_t(x - Paeth(a, b, c));
    }
    int best = 0;
    uint64_t bestCost = UINT64_MAX;
    for (int k = 0; k < 5; ++k) {
        uint64_t cost = Cost(f[k], n);
        if (cost < bestCost) {
            bestCost = cost;
            best = k;
        }
    }
    out[0] = uint8_t(best);
    std::memcpy(out + 1, f[best], n);
}

// One band's rows and its deflated bytes. Everything a band needs is
// allocated by the calling thread, so that the threads that deflate allocate
// nothing (each thread's first allocation would give it a memory arena of
// its own, reserving address space).
struct Band {
    int first = 0, last = 0; // rows
    std::vector<uint8_t> deflated, previous, row, filtered, trial;
    std::unique_ptr<z_stream> z;
    uLong adler = 1;
    std::size_t rawBytes = 0;
    bool failed = false;

    bool Prepare(std::size_t rowBytes, int level) {
        z = std::make_unique<z_stream>();
        if (deflateInit2(z.get(), level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            z.reset();
            return false;
        }
        rawBytes = std::size_t(last - first) * (rowBytes + 1);
        deflated.resize(deflateBound(z.get(), uLong(rawBytes)) + 16);
        previous.assign(rowBytes, 0);
        row.resize(rowBytes);
        filtered.resize(rowBytes + 1);
        trial.resize(5 * rowBytes);
        return true;
    }
    void Release() {
        if (z)
            deflateEnd(z.get());
        z.reset();
        for (std::vector<uint8_t>* v : {&deflated, &previous, &row, &filtered, &trial})
            std::vector<uint8_t>().swap(*v);
    }
};

// Filters and deflates one band's rows as a raw deflate stream: ended on a
// byte boundary, or finished when it is the last band.
void Deflate(const PngOutput& p, Band& band, bool last, std::size_t rowBytes, int bpp,
             bool adaptive) {
    z_stream& z = *band.z;
    z.next_out = band.deflated.data();
    z.avail_out = uInt(band.deflated.size());
    if (band.first > 0)
        p.row(band.first - 1, band.previous.data());
    for (int y = band.first; y < band.last && !band.failed; ++y) {
        p.row(y, band.row.data());
        FilterRow(band.row.data(), band.previous.data(), rowBytes, bpp, adaptive,
                  band.filtered.data(), band.trial);
        band.adler = adler32(band.adler, band.filtered.data(), uInt(band.filtered.size()));
        z.next_in = band.filtered.data();
        z.avail_in = uInt(band.filtered.size());
        const bool end = y + 1 == band.last;
        const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        const int r = deflate(&z, flush);
        if (r == Z_STREAM_ERROR || z.avail_in != 0 || (end && last && r != Z_STREAM_END))
            band.failed = true;
        std::swap(band.previous, band.row);
    }
    band.deflated.resize(band.deflated.size() - z.avail_out);
}

} // namespace

bool WriteBandedPng(std::FILE* to, const PngOutput& p, int level, const PictureMetadata* metadata,
                    std::string& why) {
    if (p.width < 1 || p.height < 1 || !p.row) {
        why = "the picture has no pixels";
        return false;
    }
    if (p.colours == PngOutput::Colours::Palette &&
        (p.palette == nullptr || p.paletteEntries < 1 || p.paletteEntries > 256)) {
        why = "the picture has no usable palette";
        return false;
    }
    if (level < 0)
        level = kDefaultPngLevel;
    level = std::min(level, 9);
    const int bpp = p.colours == PngOutput::Colours::Rgb ? 3 : 1;
    const std::size_t rowBytes = std::size_t(p.width) * bpp;
    const int rowsPerBand = int(std::max<std::size_t>(1, kBandBytes / (rowBytes + 1)));
    std::vector<Band> bands;
    for (int y = 0; y < p.height; y += rowsPerBand) {
        Band band;
        band.first = y;
        band.last = std::min(p.height, y + rowsPerBand);
        bands.push_back(std::move(band));
    }
    std::string head("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutLong(ihdr, uint32_t(p.width));
    PutLong(ihdr, uint32_t(p.height));
    ihdr += char(8);
    ihdr += char(p.colours == PngOutput::Colours::Gray      ? 0
                 : p.colours == PngOutput::Colours::Palette ? 3
                                                            : 2);
    ihdr += std::string(3, '\0');
    PutChunk(head, "IHDR", ihdr);
    if (metadata != nullptr && !metadata->icc.empty()) {
        // The profile deflated, under a name of its own.
        uLongf size = compressBound(uLong(metadata->icc.size()));
        std::string data("ICC profile\0\0", 13);
        std::string packed(size, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(metadata->icc.data()),
                      uLong(metadata->icc.size()), 9) == Z_OK) {
            packed.resize(size);
            PutChunk(head, "iCCP", data + packed);
        }
    }
    if (p.colours == PngOutput::Colours::Palette)
        PutChunk(head, "PLTE",
                 std::string(reinterpret_cast<const char*>(p.palette), 3 * p.paletteEntries));
    if (metadata != nullptr) {
        if (metadata->xResolution > 0 && metadata->yResolution > 0) {
            std::string phys;
            PutLong(phys, uint32_t(metadata->xResolution / 0.0254 + 0.5));
            PutLong(phys, uint32_t(metadata->yResolution / 0.0254 + 0.5));
            phys += char(1); // per metre
            PutChunk(head, "pHYs", phys);
        }
        if (!metadata->exif.empty())
            PutChunk(head, "eXIf", metadata->exif);
        for (const auto& [keyword, text] : metadata->texts) {
            // Keywords are 1 to 79 Latin-1 characters; the text as UTF-8.
            if (keyword.empty() || keyword.size() > 79 || keyword.find('\0') != std::string::npos)
                continue;
            // ASCII texts as tEXt, which every reader reads; others as
            // UTF-8 in iTXt.
            bool ascii = true;
            for (char ch : text)
                ascii = ascii && static_cast<unsigned char>(ch) < 0x80 && ch != '\0';
            if (ascii)
                PutChunk(head, "tEXt", keyword + std::string(1, '\0') + text);
            else
                PutChunk(head, "iTXt", keyword + std::string("\0\0\0\0\0", 5) + text);
        }
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), to) == head.size();

    // The zlib stream: its header, the bands, the checksum, in IDAT chunks
    // of one band each. The bands are deflated a group at a time, a few for
    // each thread, so that the memory they take stays small.
    const bool adaptive = p.colours != PngOutput::Colours::Palette && level > 0;
    // A band costs its deflated bytes, its rows and zlib's state (about
    // 300 KB); the group takes two bands a thread within kGroupBytes.
    const std::size_t bandCost = kBandBytes + 8 * rowBytes + 300 * 1024;
    const std::size_t group = std::clamp<std::size_t>(
        kGroupBytes / bandCost, 1, 2 * std::size_t(std::max(1, OperationThreads())));
    const unsigned char header[2] = {0x78, uint8_t(level >= 7   ? 0xDA
                                                   : level >= 6 ? 0x9C
                                                   : level >= 2 ? 0x5E
                                                                : 0x01)};
    uLong adler = 1;
    for (std::size_t start = 0; ok && start < bands.size(); start += group) {
        const std::size_t stop = std::min(bands.size(), start + group);
        for (std::size_t i = start; i < stop; ++i)
            if (!bands[i].Prepare(rowBytes, level)) {
                why = std::strerror(ENOMEM);
                for (std::size_t j = start; j <= i; ++j)
                    bands[j].Release();
                return false;
            }
        ForEachBand(int32_t(stop - start), int64_t(kBandBytes), [&](int32_t from, int32_t until) {
            for (int32_t b = from; b < until; ++b)
                Deflate(p, bands[start + std::size_t(b)],
                        start + std::size_t(b) + 1 == bands.size(), rowBytes, bpp, adaptive);
        });
        for (std::size_t i = start; ok && i < stop; ++i) {
            Band& band = bands[i];
            if (band.failed) {
                why = "the rows could not be compressed";
                for (std::size_t j = i; j < stop; ++j)
                    bands[j].Release();
                return false;
            }
            adler = adler32_combine(adler, band.adler, z_off_t(band.rawBytes));
            // The chunk written from the band's own bytes, not copied: its
            // length, type, the zlib header before the first band, the
            // band, the checksum after the last, the CRC of all but the
            // length.
            std::string before(i == 0 ? 2 : 0, '\0'), after;
            if (i == 0)
                before.assign(reinterpret_cast<const char*>(header), 2);
            if (i + 1 == bands.size())
                PutLong(after, uint32_t(adler));
            std::string opening;
            PutLong(opening, uint32_t(before.size() + band.deflated.size() + after.size()));
            opening += "IDAT";
            opening += before;
            uLong crc = crc32(0, reinterpret_cast<const Bytef*>(opening.data() + 4),
                              uInt(opening.size() - 4));
            crc = crc32(crc, band.deflated.data(), uInt(band.deflated.size()));
            crc = crc32(crc, reinterpret_cast<const Bytef*>(after.data()), uInt(after.size()));
            PutLong(after, uint32_t(crc));
            ok = std::fwrite(opening.data(), 1, opening.size(), to) == opening.size() &&
                 std::fwrite(band.deflated.data(), 1, band.deflated.size(), to) ==
                     band.deflated.size() &&
                 std::fwrite(after.data(), 1, after.size(), to) == after.size();
            band.Release();
        }
    }
    std::string end;
    PutChunk(end, "IEND", "");
    ok = ok && std::fwrite(end.data(), 1, end.size(), to) == end.size();
    if (!ok)
        why = std::strerror(errno != 0 ? errno : EIO);
    return ok;
}
