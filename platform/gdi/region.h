// Rectangles and regions in device pixels, for update regions and clipping.
//
// A region is a list of disjoint rectangles; every operation keeps them
// disjoint, so the area is the sum of the rectangles' areas and a pixel is
// in at most one of them. The lists stay short (a window, its covered
// parts, a few invalidations), so plain loops are enough.
#pragma once

#include "w16/w16.h"

#include <vector>

namespace w16::gdi {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect Offset(int dx, int dy) const { return Rect{left + dx, top + dy, right + dx, bottom + dy}; }
    Rect Intersect(const Rect& o) const;
    Rect Union(const Rect& o) const; // bounding box; an empty side is ignored
    bool operator==(const Rect&) const = default;

    static Rect From(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }
    static Rect Sized(int x, int y, int w, int h) { return Rect{x, y, x + w, y + h}; }
    RECT ToRECT() const;
};

class Region {
  public:
    Region() = default;
    explicit Region(const Rect& r) { Add(r); }

    bool Empty() const { return rects_.empty(); }
    const std::vector<Rect>& Rects() const { return rects_; }
    Rect Bounds() const;
    bool Contains(int x, int y) const;

    void Clear() { rects_.clear(); }
    void Add(const Rect& r);
    void Add(const Region& r);
    void Subtract(const Rect& r);
    void Subtract(const Region& r);
    void Intersect(const Rect& r);
    void Intersect(const Region& r);
    void Offset(int dx, int dy);
    bool Intersects(const Rect& r) const;

  private:
    std::vector<Rect> rects_;
};

} // namespace w16::gdi
