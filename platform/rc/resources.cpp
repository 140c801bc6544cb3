// The registered resource sets, lookup by name, and the icon decoder.
#include "w16/resources.h"
#include "rc/ico_format.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace w16 {
// MAKEINTRESOURCE's block: only its addresses matter, nothing is stored in it.
char resourceNumbers[0x10000];
} // namespace w16

namespace w16::res {
namespace {

// The list is built on the first call, so a Registration constructed during another source file's
// start-up finds it ready, whatever order the files are initialised in.
std::vector<const ResourceSet*>& Sets() {
    static std::vector<const ResourceSet*> sets;
    return sets;
}

// A resource is named by a number or by a text, and the two kinds do not match each other. Texts
// are compared without regard to case.
bool Matches(const Name& n, LPCSTR name) {
    if (IS_INTRESOURCE(name))
        return n.text == nullptr && n.number == ResourceNumber(name);
    if (n.text == nullptr)
        return false;
    const char* a = n.text;
    const char* b = name;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b)))
            return false;
    // The loop stops where either text ends, so the names are equal only if both ended there: MAIN
    // against MAINMENU stops at a zero byte against M and fails.
    return *a == *b;
}

// The member pointers pick which array and count of a set to search, so one search serves all
// three kinds. Sets are tried in the order they were registered and the first match wins; the
// result points into the set itself.
template <class T>
const T* Find(LPCSTR name, const T* ResourceSet::*list, std::size_t ResourceSet::*count) {
    if (name == nullptr)
        return nullptr;
    for (const ResourceSet* set : Sets())
        for (std::size_t i = 0; i < set->*count; ++i)
            if (Matches((set->*list)[i].name, name))
                return &(set->*list)[i];
    return nullptr;
}

} // namespace

Registration::Registration(const ResourceSet& set) {
    // Only the address is kept, so the set must live as long as lookups may be made.
    Sets().push_back(&set);
}

const Menu* FindMenu(LPCSTR name) {
    return Find(name, &ResourceSet::menus, &ResourceSet::menuCount);
}
const Dialog* FindDialog(LPCSTR name) {
    return Find(name, &ResourceSet::dialogs, &ResourceSet::dialogCount);
}
const Icon* FindIcon(LPCSTR name) {
    return Find(name, &ResourceSet::icons, &ResourceSet::iconCount);
}

bool DecodeIcon(const Icon& icon, int width, int height, IconPixels& pixels) {
    pixels = IconPixels{};
    std::vector<ico::Image> images;
    std::string why;
    if (!ico::ReadImages(icon.bytes, icon.size, images, why))
        return false;
    const ico::Image* best = nullptr;
    long bestDistance = 0;
    for (const ico::Image& img : images) {
        // Closeness is the sum of both differences. For a request of 32 x 32, images of 16 x 16
        // and 48 x 48 both score 32; the deeper one then wins, and at equal depth the earlier one
        // stays.
        long distance = std::labs(long(img.width) - width) + std::labs(long(img.height) - height);
        if (best == nullptr || distance < bestDistance ||
            (distance == bestDistance && img.bitCount > best->bitCount)) {
            best = &img;
            bestDistance = distance;
        }
    }
    const ico::Image& img = *best;
    const BYTE* file = icon.bytes;
    pixels.width = img.width;
    pixels.height = img.height;
    pixels.colour.resize(std::size_t(img.width) * img.height);
    pixels.mask.resize(pixels.colour.size());
    for (int row = 0; row < img.height; ++row) {
        // Rows are stored bottom-up.
        const BYTE* colour = file + img.colourOffset + img.colourRowBytes * (img.height - 1 - row);
        const BYTE* mask = file + img.maskOffset + img.maskRowBytes * (img.height - 1 - row);
        for (int x = 0; x < img.width; ++x) {
            COLORREF c = 0;
            if (img.bitCount <= 8) {
                // Pixels are packed from the high bits down. At 4 bits, x = 3 gives bit 12: byte
                // 1, shift 8 - 4 - 4 = 0, the low half of that byte.
                unsigned bit = unsigned(x) * img.bitCount;
                unsigned index =
                    (colour[bit / 8] >> (8 - img.bitCount - bit % 8)) & ((1u << img.bitCount) - 1);
                // An index beyond the colour table leaves the pixel black and reads nothing
                // outside the table.
                if (index < img.colours) {
                    const BYTE* q = file + img.tableOffset + index * 4;
                    c = RGB(q[2], q[1], q[0]);
                }
            } else {
                // The bytes are stored blue, green, red; a fourth byte, where there is one, is
                // passed over.
                const BYTE* p = colour + std::size_t(x) * (img.bitCount / 8);
                c = RGB(p[2], p[1], p[0]);
            }
            std::size_t at = std::size_t(row) * img.width + x;
            pixels.colour[at] = c;
            // Eight pixels share a mask byte, leftmost in the highest bit: x = 10 is byte 1, shift
            // 5. The output holds one byte, 0 or 1, per pixel.
            pixels.mask[at] = BYTE((mask[x / 8] >> (7 - x % 8)) & 1);
        }
    }
    return true;
}

} // namespace w16::res
