// Laying a help topic out for the viewer: its title and paragraphs broken
// into lines at a width, with word wrap, list items indented behind a
// bullet, and the places of its links, which may wrap over lines.
//
// Independent of any window: text widths come from a measure function, so
// a test can lay out with a width of its own and the viewer with the
// system font's.
#pragma once

#include "help/help_file.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace w16::help {

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct Run {
    int x = 0;
    int y = 0;        // the line's top
    std::string text; // CP1250
    int link = -1;    // index into TopicLayout::links, -1 for plain text
    bool title = false;
};

struct LinkPlace {
    std::string target;
    std::vector<Box> boxes; // one per line the link covers
};

struct TopicLayout {
    std::vector<Run> runs;
    std::vector<LinkPlace> links; // in reading order
    std::vector<int> lines;       // the top of every line, in reading order
    int height = 0;               // of the whole text
};

using Measure = std::function<int(std::string_view cp1250)>;

// Lays out topic inside width pixels with lines lineHeight apart. A word
// wider than the width is broken where it must.
TopicLayout LayOut(const Topic& topic, int width, int lineHeight, const Measure& measure);

// The link under (x, y) in layout coordinates, or -1.
int LinkAt(const TopicLayout& layout, int x, int y);

} // namespace w16::help
