// make_pictures SOURCE_DIR OUTPUT_DIR
//
// Makes the seven pictures of the demonstration's pages from public-domain
// and CC0 photographs (PNG files in SOURCE_DIR; pictures/README.md names
// them and says how to get them) and writes them as PCX files with our own
// writer. Every step is deterministic, so the same sources give the same
// files. Each picture is cut and scaled so that what a page shows of it
// (its upper left 290 x 190 pixels from (2, 2)) holds its subject.
#include "tools/pcx_writer.h"
#include "w16/png.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A picture in floating point, red, green, blue, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<double> rgb;
    double& at(int x, int y, int c) { return rgb[(std::size_t(y) * width + x) * 3 + c]; }
    double at(int x, int y, int c) const { return rgb[(std::size_t(y) * width + x) * 3 + c]; }
};

bool LoadPng(const std::string& path, Picture& out) {
    int w = 0, h = 0;
    std::string bytes;
    if (!w16::ReadPng(path, w, h, bytes)) {
        std::fprintf(stderr, "make_pictures: cannot read %s\n", path.c_str());
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgb.resize(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < out.rgb.size(); ++i)
        out.rgb[i] = double(static_cast<unsigned char>(bytes[i]));
    return true;
}

// The weights by which source columns (or rows) from..from+span make up
// each of `count` output columns: the area that each output pixel covers.
std::vector<std::vector<std::pair<int, double>>> AreaWeights(double from, double span, int count) {
    std::vector<std::vector<std::pair<int, double>>> weights{std::size_t(count)};
    double step = span / count;
    for (int o = 0; o < count; ++o) {
        double a = from + o * step, b = a + step;
        for (int s = int(std::floor(a)); s < int(std::ceil(b)); ++s) {
            double w = std::min(b, double(s + 1)) - std::max(a, double(s));
            if (w > 1e-9)
                weights[std::size_t(o)].push_back({s, w});
        }
    }
    return weights;
}

// The source rectangle (x, y, w, h) scaled to width x height by averaging
// the area each output pixel covers.
Picture Resample(const Picture& src, double x, double y, double w, double h, int width,
                 int height) {
    Picture out;
    out.width = width;
    out.height = height;
    out.rgb.assign(std::size_t(width) * height * 3, 0.0);
    auto columns = AreaWeights(x, w, width);
    auto rows = AreaWeights(y, h, height);
    for (int oy = 0; oy < height; ++oy) {
        for (int ox = 0; ox < width; ++ox) {
            double sum[3] = {0, 0, 0}, total = 0;
            for (auto [sy, wy] : rows[std::size_t(oy)]) {
                for (auto [sx, wx] : columns[std::size_t(ox)]) {
                    int cx = std::clamp(sx, 0, src.width - 1),
                        cy = std::clamp(sy, 0, src.height - 1);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += wx * wy * src.at(cx, cy, c);
                    total += wx * wy;
                }
            }
            for (int c = 0; c < 3; ++c)
                out.at(ox, oy, c) = sum[c] / total;
        }
    }
    return out;
}

// An underexposed look: tones lowered and pressed towards black.
void Darken(Picture& p, double gain, double gamma) {
    for (double& v : p.rgb)
        v = 255.0 * gain * std::pow(v / 255.0, gamma);
}

// Sparse black and white specks, as a noisy scan has: the noise filter page
// shows them removed.
void AddSpecks(Picture& p, double share, uint32_t seed) {
    uint32_t state = seed;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (double(next() % 100000) >= share * 100000)
                continue;
            double v = (next() & 1) ? 255.0 : 0.0;
            for (int c = 0; c < 3; ++c)
                p.at(x, y, c) = v;
        }
    }
}

std::vector<uint8_t> Bytes(const Picture& p) {
    std::vector<uint8_t> out(p.rgb.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(std::clamp(std::lround(p.rgb[i]), 0L, 255L));
    return out;
}

// ------------------------------------------------------------ title card

// The letters of the name on a grid of cells, strokes two cells wide, the
// baseline under row 15; '#' is ink.
struct Glyph {
    std::array<const char*, 16> rows;
};

const Glyph kZ = {{"##########", "##########", "........##", ".......##.", "......##..",
                   "......##..", ".....##...", "....##....", "....##....", "...##.....",
                   "..##......", "..##......", ".##.......", "##........", "##########",
                   "##########"}};
const Glyph kE = {{".........", ".........", ".........", ".........", ".........", "..#####..",
                   ".#######.", "##.....##", "##.....##", "#########", "#########", "##.......",
                   "##.......", "##.....##", ".#######.", "..#####.."}};
const Glyph kL = {{"##..", "##..", "##..", "##..", "##..", "##..", "##..", "##..", "##..", "##..",
                   "##..", "##..", "##..", "##..", "###.", ".###"}};
const Glyph kK = {{"##.......", "##.......", "##.......", "##.......", "##.......", "##....##.",
                   "##...##..", "##..##...", "##.##....", "####.....", "#####....", "##.##....",
                   "##..##...", "##...##..", "##....##.", "##.....##"}};
const Glyph kO = {{".........", ".........", ".........", ".........", ".........", "..#####..",
                   ".#######.", "##.....##", "##.....##", "##.....##", "##.....##", "##.....##",
                   "##.....##", "##.....##", ".#######.", "..#####.."}};
const Glyph kR = {{"........", "........", "........", "........", "........", "##.####.",
                   "#######.", "###...##", "##......", "##......", "##......", "##......",
                   "##......", "##......", "##......", "##......"}};
const Glyph kI = {{"..", "##", "##", "..", "..", "##", "##", "##", "##", "##", "##", "##", "##",
                   "##", "##", "##"}};
const Glyph kN = {{".........", ".........", ".........", ".........", ".........", "##.#####.",
                   "#########", "###....##", "##.....##", "##.....##", "##.....##", "##.....##",
                   "##.....##", "##.....##", "##.....##", "##.....##"}};

// The name as one grid of cells, two empty columns between letters.
std::vector<std::string> NameCells() {
    const Glyph* letters[] = {&kZ, &kE, &kL, &kK, &kO, &kR, &kI, &kN};
    std::vector<std::string> grid(16);
    for (std::size_t i = 0; i < std::size(letters); ++i) {
        for (int r = 0; r < 16; ++r) {
            if (i > 0)
                grid[std::size_t(r)] += "..";
            grid[std::size_t(r)] += letters[i]->rows[std::size_t(r)];
        }
    }
    return grid;
}

// Ink of the name at a picture point: the cell grid sampled bilinearly at
// `scale` pixels a cell from (left, top) and cut at one half, which rounds
// the corners of the strokes.
bool Ink(const std::vector<std::string>& cells, double left, double top, double scale, int x,
         int y) {
    double gx = (x + 0.5 - left) / scale - 0.5, gy = (y + 0.5 - top) / scale - 0.5;
    int cols = int(cells[0].size()), rows = int(cells.size());
    auto cell = [&](int cx, int cy) {
        if (cx < 0 || cy < 0 || cx >= cols || cy >= rows)
            return 0.0;
        return cells[std::size_t(cy)][std::size_t(cx)] == '#' ? 1.0 : 0.0;
    };
    int x0 = int(std::floor(gx)), y0 = int(std::floor(gy));
    double fx = gx - x0, fy = gy - y0;
    double v = (1 - fx) * (1 - fy) * cell(x0, y0) + fx * (1 - fy) * cell(x0 + 1, y0) +
               (1 - fx) * fy * cell(x0, y0 + 1) + fx * fy * cell(x0 + 1, y0 + 1);
    return v >= 0.5;
}

// Median cut: `count` colours that stand for the picture's colours.
std::vector<std::array<double, 3>> MedianCut(const Picture& p, int count) {
    std::vector<std::array<double, 3>> colours(std::size_t(p.width) * p.height);
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2]};
    struct Box {
        std::size_t begin, end;
    };
    std::vector<Box> boxes = {{0, colours.size()}};
    auto range = [&](const Box& b, int& channel) {
        double best = -1;
        for (int c = 0; c < 3; ++c) {
            double lo = 1e9, hi = -1e9;
            for (std::size_t i = b.begin; i < b.end; ++i) {
                lo = std::min(lo, colours[i][std::size_t(c)]);
                hi = std::max(hi, colours[i][std::size_t(c)]);
            }
            if (hi - lo > best) {
                best = hi - lo;
                channel = c;
            }
        }
        return best;
    };
    while (int(boxes.size()) < count) {
        std::size_t pick = boxes.size();
        int pickChannel = 0;
        double pickRange = 0;
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            int channel = 0;
            double r = boxes[k].end - boxes[k].begin > 1 ? range(boxes[k], channel) : 0;
            if (r > pickRange) {
                pickRange = r;
                pick = k;
                pickChannel = channel;
            }
        }
        if (pick == boxes.size())
            break;
        Box b = boxes[pick];
        std::size_t middle = b.begin + (b.end - b.begin) / 2;
        std::nth_element(colours.begin() + long(b.begin), colours.begin() + long(middle),
                         colours.begin() + long(b.end), [&](const auto& u, const auto& v) {
                             return u[std::size_t(pickChannel)] < v[std::size_t(pickChannel)];
                         });
        boxes[pick] = {b.begin, middle};
        boxes.push_back({middle, b.end});
    }
    std::vector<std::array<double, 3>> palette;
    for (const Box& b : boxes) {
        std::array<double, 3> sum = {0, 0, 0};
        for (std::size_t i = b.begin; i < b.end; ++i)
            for (int c = 0; c < 3; ++c)
                sum[std::size_t(c)] += colours[i][std::size_t(c)];
        for (double& s : sum)
            s /= double(b.end - b.begin);
        palette.push_back(sum);
    }
    return palette;
}

// The title card: a darkened star field with the name in gold, outlined in
// near black, as an 8-bit picture of 256 colours.
bool WriteTitleCard(const Picture& field, const std::string& path) {
    constexpr int kGold = 16; // entries of the gold gradient
    constexpr int kField = 256 - kGold - 1;
    constexpr int kOutline = 255;
    Picture card = field;
    Darken(card, 0.7, 1.2);

    std::vector<std::string> cells = NameCells();
    // Centred in the part of the card that the page shows: 290 x 190 from (2, 2).
    double scale = 3.3;
    double textWidth = cells[0].size() * scale, textHeight = 16 * scale;
    double left = 2 + (290 - textWidth) / 2, top = 2 + (190 - textHeight) / 2;

    std::vector<std::array<double, 3>> fieldColours = MedianCut(card, kField);
    std::vector<uint8_t> palette(768, 0);
    for (std::size_t i = 0; i < fieldColours.size(); ++i)
        for (int c = 0; c < 3; ++c)
            palette[i * 3 + std::size_t(c)] = uint8_t(std::lround(fieldColours[i][std::size_t(c)]));
    for (int g = 0; g < kGold; ++g) {
        double t = double(g) / (kGold - 1);
        palette[std::size_t(kField + g) * 3 + 0] = uint8_t(std::lround(255 - 40 * t));
        palette[std::size_t(kField + g) * 3 + 1] = uint8_t(std::lround(236 - 90 * t));
        palette[std::size_t(kField + g) * 3 + 2] = uint8_t(std::lround(150 - 125 * t));
    }
    palette[kOutline * 3 + 0] = 24;
    palette[kOutline * 3 + 1] = 14;
    palette[kOutline * 3 + 2] = 6;

    std::vector<uint8_t> indices(std::size_t(card.width) * card.height);
    for (int y = 0; y < card.height; ++y) {
        for (int x = 0; x < card.width; ++x) {
            std::size_t i = std::size_t(y) * card.width + x;
            if (Ink(cells, left, top, scale, x, y)) {
                int g = int((y - top) / textHeight * kGold);
                indices[i] = uint8_t(kField + std::clamp(g, 0, kGold - 1));
                continue;
            }
            bool edge = false; // within two pixels of ink, or its shadow
            for (int dy = -2; dy <= 4 && !edge; ++dy)
                for (int dx = -2; dx <= 4 && !edge; ++dx)
                    edge = (dx * dx + dy * dy <= 8 || (dx >= 2 && dy >= 2)) &&
                           Ink(cells, left, top, scale, x - dx, y - dy);
            if (edge) {
                indices[i] = kOutline;
                continue;
            }
            double best = 1e18;
            for (std::size_t k = 0; k < fieldColours.size(); ++k) {
                double d = 0;
                for (int c = 0; c < 3; ++c) {
                    double e = card.at(x, y, c) - fieldColours[k][std::size_t(c)];
                    d += e * e;
                }
                if (d < best) {
                    best = d;
                    indices[i] = uint8_t(k);
                }
            }
        }
    }
    return pcx::WriteFile(path, pcx::EncodeIndexed(card.width, card.height, indices, palette));
}

// ------------------------------------------------------------ the pictures

enum class Treatment { None, Dark, Specks, Title };

struct PictureRecipe {
    const char* file;
    const char* source;
    double x, y, w, h; // the part of the source, in source pixels
    Treatment treatment;
};

// What each page does with its picture decides the choice:
// ures: the title card (page 1);
// vurno: a colourful photograph, shown as its negative and developed (page 2)
//   and embossed and ringed (page 9);
// zilbet: an underexposed photograph for brightness and contrast (page 3);
// repulo: a picture with a left and a right side, for mirroring (page 4),
//   with specks for the noise filters (page 7);
// halasz: upright lines that show a turn of 10 degrees (page 5);
// korona: fine detail that shows how an enlargement samples (page 6);
// lanchid: clear edges of a lattice structure for edge detection (page 8).
const PictureRecipe kRecipes[] = {
    {"ures.pcx", "hubble_deep_field.png", 100, 100, 800, 600, Treatment::Title},
    {"vurno.pcx", "chelsea.png", 20, 0, 400, 300, Treatment::None},
    {"zilbet.pcx", "coffee.png", 60, 0, 480, 360, Treatment::Dark},
    {"repulo.pcx", "astronaut.png", 0, 0, 512, 384, Treatment::Specks},
    {"halasz.pcx", "rocket.png", 0, 0, 569, 427, Treatment::None},
    {"korona.pcx", "retina.png", 170, 260, 880, 660, Treatment::None},
    {"lanchid.pcx", "rocket.png", 0, 20, 400, 300, Treatment::None},
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_pictures SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    std::string sources = argv[1], output = argv[2];
    for (const PictureRecipe& r : kRecipes) {
        Picture source;
        if (!LoadPng(sources + "/" + r.source, source))
            return 1;
        Picture p = Resample(source, r.x, r.y, r.w, r.h, kWidth, kHeight);
        std::string path = output + "/" + r.file;
        bool ok = true;
        switch (r.treatment) {
        case Treatment::Title:
            ok = WriteTitleCard(p, path);
            break;
        case Treatment::Dark:
            Darken(p, 0.66, 1.3);
            ok = pcx::WriteFile(path, pcx::EncodeRgb(p.width, p.height, Bytes(p)));
            break;
        case Treatment::Specks:
            AddSpecks(p, 0.012, 0x5EED1234u);
            ok = pcx::WriteFile(path, pcx::EncodeRgb(p.width, p.height, Bytes(p)));
            break;
        case Treatment::None:
            ok = pcx::WriteFile(path, pcx::EncodeRgb(p.width, p.height, Bytes(p)));
            break;
        }
        if (!ok) {
            std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s from %s\n", r.file, r.source);
    }
    return 0;
}
