// Rectangles and regions as lists of disjoint rectangles.
#include "gdi/region.h"

#include <algorithm>

namespace w16::gdi {
namespace {

// The parts of a that lie outside b: up to four rectangles (a band above,
// a band below, and the left and right pieces of the middle band).
void Difference(const Rect& a, const Rect& b, std::vector<Rect>& out) {
    // Works on the overlap, not on b itself, so b may reach past a on any side. With a =
    // {0,0,10,10} and b = {2,3,5,20} the cut is {2,3,5,10}, which leaves {0,0,10,3} above,
    // {0,3,2,10} left and {5,3,10,10} right.
    Rect cut = a.Intersect(b);
    if (cut.Empty()) {
        out.push_back(a);
        return;
    }
    // The upper and lower bands take a's full width and the side pieces only the cut's rows, so no
    // two pieces share a corner.
    if (a.top < cut.top)
        out.push_back(Rect{a.left, a.top, a.right, cut.top});
    if (cut.bottom < a.bottom)
        out.push_back(Rect{a.left, cut.bottom, a.right, a.bottom});
    if (a.left < cut.left)
        out.push_back(Rect{a.left, cut.top, cut.left, cut.bottom});
    if (cut.right < a.right)
        out.push_back(Rect{cut.right, cut.top, a.right, cut.bottom});
}

} // namespace

Rect Rect::Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
    // Rectangles that miss each other give inverted sides here; they become the zero rectangle, so
    // all empty results compare equal.
    if (r.Empty())
        return Rect{};
    return r;
}

Rect Rect::Union(const Rect& o) const {
    // Without these checks an empty rectangle at (0, 0) would stretch the box to the origin;
    // Region::Bounds starts from one.
    if (o.Empty())
        return *this;
    if (Empty())
        return o;
    return Rect{std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
}

RECT Rect::ToRECT() const {
    // Each side must fit in 16 bits to keep its value.
    return RECT{int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)};
}

Rect Region::Bounds() const {
    Rect b;
    for (const Rect& r : rects_)
        b = b.Union(r);
    return b;
}

bool Region::Contains(int x, int y) const {
    return std::any_of(rects_.begin(), rects_.end(),
                       [&](const Rect& r) { return r.Contains(x, y); });
}

bool Region::Intersects(const Rect& r) const {
    return std::any_of(rects_.begin(), rects_.end(),
                       [&](const Rect& q) { return !q.Intersect(r).Empty(); });
}

void Region::Add(const Rect& r) {
    if (r.Empty())
        return;
    // Only the parts of r that no present rectangle covers are added, which keeps the list
    // disjoint. Each round cuts what is left by one more rectangle.
    std::vector<Rect> pieces{r};
    for (const Rect& have : rects_) {
        std::vector<Rect> next;
        for (const Rect& p : pieces)
            Difference(p, have, next);
        pieces.swap(next);
        if (pieces.empty())
            return;
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void Region::Add(const Region& r) {
    for (const Rect& q : r.rects_)
        Add(q);
}

void Region::Subtract(const Rect& r) {
    if (r.Empty() || rects_.empty())
        return;
    std::vector<Rect> next;
    for (const Rect& have : rects_)
        Difference(have, r, next);
    rects_.swap(next);
}

void Region::Subtract(const Region& r) {
    for (const Rect& q : r.rects_)
        Subtract(q);
}

void Region::Intersect(const Rect& r) {
    std::vector<Rect> next;
    for (const Rect& have : rects_) {
        Rect c = have.Intersect(r);
        // Empty pieces must stay out of the list, since Region::Empty only asks whether it has
        // elements.
        if (!c.Empty())
            next.push_back(c);
    }
    rects_.swap(next);
}

void Region::Intersect(const Region& r) {
    std::vector<Rect> next;
    for (const Rect& a : rects_)
        for (const Rect& b : r.rects_) {
            Rect c = a.Intersect(b);
            if (!c.Empty())
                next.push_back(c); // both lists are disjoint, so the pieces are too
        }
    rects_.swap(next);
}

void Region::Offset(int dx, int dy) {
    for (Rect& r : rects_)
        r = r.Offset(dx, dy);
}

} // namespace w16::gdi
