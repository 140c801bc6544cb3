// The help file reader and the topic layout on any text: the input is a
// help file; each topic it yields is laid out at a few widths, as the
// viewer lays it out, and each link is looked for where the layout put it.
//
// Findings, besides a crash or a sanitizer report:
// - a refusal without a message, or at a line the text does not have;
// - a file read without topics, or with a link to a topic it lacks;
// - a layout with a run outside the text's width or height, a run of a
//   link that does not exist, a link without a box, or a link that is not
//   found at the middle of one of its boxes.
#include "fuzz_harness.h"

#include "help/help_file.h"
#include "help/topic_layout.h"

#include <algorithm>
#include <string>
#include <string_view>

using namespace fuzzharness;

namespace {

// Every byte 7 pixels wide, as a narrow system font; a tab 28.
int Measure(std::string_view cp1250) {
    int width = 0;
    for (char c : cp1250)
        width += c == '\t' ? 28 : 7;
    return width;
}

void CheckLayout(const w16::help::Topic& topic, int width) {
    const int lineHeight = 16;
    w16::help::TopicLayout layout = w16::help::LayOut(topic, width, lineHeight, Measure);
    for (const w16::help::Run& run : layout.runs) {
        if (run.x < 0 || run.y < 0 || run.y + lineHeight > layout.height)
            Finding("topic %s at width %d: a run at (%d, %d) outside the text of height %d",
                    topic.id.c_str(), width, run.x, run.y, layout.height);
        if (run.x + Measure(run.text) > width)
            Finding("topic %s at width %d: the run \"%s\" at x %d goes past the width",
                    topic.id.c_str(), width, run.text.c_str(), run.x);
        if (run.link < -1 || run.link >= int(layout.links.size()))
            Finding("topic %s: a run of link %d of %zu", topic.id.c_str(), run.link,
                    layout.links.size());
    }
    for (size_t i = 0; i < layout.links.size(); ++i) {
        const w16::help::LinkPlace& link = layout.links[i];
        if (link.boxes.empty())
            Finding("topic %s: link %zu to %s has no box", topic.id.c_str(), i,
                    link.target.c_str());
        bool found = false;
        for (const w16::help::Box& box : link.boxes) {
            if (box.right <= box.left || box.bottom <= box.top)
                Finding("topic %s: link %zu has an empty box", topic.id.c_str(), i);
            int at =
                w16::help::LinkAt(layout, (box.left + box.right) / 2, (box.top + box.bottom) / 2);
            found = found || at == int(i);
        }
        if (!found)
            Finding("topic %s: link %zu to %s is not found in its boxes", topic.id.c_str(), i,
                    link.target.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Help files are some kilobytes; the reader refuses more than a megabyte.
    if (size > 64 * 1024)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    w16::help::HelpFile file;
    w16::help::ParseError error;
    if (!w16::help::ParseHelp(text, file, error)) {
        int lines = 1 + int(std::count(text.begin(), text.end(), '\n'));
        if (error.message.empty())
            Finding("a refusal at line %d without a message", error.line);
        if (error.line < 0 || error.line > lines + 1)
            Finding("a refusal at line %d of a text of %d lines", error.line, lines);
        if (!file.topics.empty())
            Finding("a refusal that left %zu topics", file.topics.size());
        return 0;
    }
    if (file.topics.empty())
        Finding("a file read without a topic");
    for (const w16::help::Topic& topic : file.topics) {
        for (const w16::help::Paragraph& p : topic.paragraphs)
            for (const w16::help::Span& s : p.spans)
                if (!s.target.empty() && file.Find(s.target) == nullptr)
                    Finding("topic %s links to %s, which the file lacks", topic.id.c_str(),
                            s.target.c_str());
        // The viewer's pane, a narrow one, and one barely wider than a bullet
        // and a tab.
        for (int width : {560, 120, 64})
            CheckLayout(topic, width);
    }
    return 0;
}

// The reader allocates no global memory: nothing to make fail.
int FuzzFailureSweep(const uint8_t*, size_t) {
    return 0;
}
