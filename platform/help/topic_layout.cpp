// Greedy word wrap of a topic's spans (see topic_layout.h).
#include "help/topic_layout.h"

namespace w16::help {
namespace {

// The bullet of a list item: CP1250's bullet character.
constexpr char kBullet[] = "\x95";

struct Piece {
    std::string text;
    bool space;
    int link;
};

// Words and the blanks between them, each with the link it belongs to.
std::vector<Piece> Pieces(const std::vector<Span>& spans, const std::vector<int>& linkOf) {
    std::vector<Piece> out;
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const std::string& t = spans[s].text;
        std::size_t i = 0;
        while (i < t.size()) {
            bool space = t[i] == ' ';
            std::size_t j = i;
            while (j < t.size() && (t[j] == ' ') == space)
                ++j;
            out.push_back(Piece{space ? " " : t.substr(i, j - i), space, linkOf[s]});
            i = j;
        }
    }
    return out;
}

class Writer {
  public:
    Writer(TopicLayout& out, int width, int lineHeight, const Measure& measure)
        : out_(out), width_(width), lineHeight_(lineHeight), measure_(measure) {}

    // A line breaks only at blanks: the pieces between two blanks (a word,
    // or a link's last word and the full stop after it) move to the next
    // line together.
    void Paragraph(const std::vector<Piece>& pieces, int indent, bool title) {
        left_ = indent;
        x_ = indent;
        StartLine();
        bool lineEmpty = true;
        // A blank is placed only when a word follows it on the same line,
        // so no line (and no link) ends in one.
        int pendingSpace = kNoSpace;
        for (std::size_t i = 0; i < pieces.size();) {
            if (pieces[i].space) {
                if (!lineEmpty)
                    pendingSpace = pieces[i].link;
                ++i;
                continue;
            }
            std::size_t end = i;
            int w = 0;
            while (end < pieces.size() && !pieces[end].space)
                w += measure_(pieces[end++].text);
            int blank = pendingSpace != kNoSpace ? measure_(" ") : 0;
            if (!lineEmpty && x_ + blank + w > width_) {
                NewLine();
                lineEmpty = true;
            } else if (pendingSpace != kNoSpace) {
                Put(" ", pendingSpace, title);
            }
            pendingSpace = kNoSpace;
            for (; i < end; ++i)
                Word(pieces[i], title);
            lineEmpty = false;
        }
        y_ += lineHeight_;
    }

    void Gap(int pixels) { y_ += pixels; }
    void Bullet(int x) { out_.runs.push_back(Run{x, y_, kBullet, -1, false}); }
    int Bottom() const { return y_; }

  private:
    static constexpr int kNoSpace = -2;

    void StartLine() { out_.lines.push_back(y_); }

    void NewLine() {
        y_ += lineHeight_;
        x_ = left_;
        StartLine();
    }

    // One piece of a word; a word wider than the whole line is broken into
    // as much as fits on each line.
    void Word(const Piece& p, bool title) {
        if (x_ + measure_(p.text) <= width_) {
            Put(p.text, p.link, title);
            return;
        }
        std::string rest = p.text;
        if (x_ > left_ && measure_(rest.substr(0, 1)) + x_ > width_)
            NewLine();
        while (!rest.empty()) {
            std::size_t n = 1;
            while (n < rest.size() && x_ + measure_(rest.substr(0, n + 1)) <= width_)
                ++n;
            Put(rest.substr(0, n), p.link, title);
            rest.erase(0, n);
            if (!rest.empty())
                NewLine();
        }
    }

    void Put(const std::string& text, int link, bool title) {
        int w = measure_(text);
        Run* last = out_.runs.empty() ? nullptr : &out_.runs.back();
        if (last != nullptr && last->y == y_ && last->link == link && last->title == title &&
            last->x + measure_(last->text) == x_)
            last->text += text;
        else
            out_.runs.push_back(Run{x_, y_, text, link, title});
        if (link >= 0) {
            std::vector<Box>& boxes = out_.links[std::size_t(link)].boxes;
            if (!boxes.empty() && boxes.back().top == y_ && boxes.back().right == x_)
                boxes.back().right = x_ + w;
            else
                boxes.push_back(Box{x_, y_, x_ + w, y_ + lineHeight_});
        }
        x_ += w;
    }

    TopicLayout& out_;
    int width_;
    int lineHeight_;
    const Measure& measure_;
    int left_ = 0;
    int x_ = 0;
    int y_ = 0;
};

} // namespace

TopicLayout LayOut(const Topic& topic, int width, int lineHeight, const Measure& measure) {
    TopicLayout out;
    Writer w(out, width, lineHeight, measure);
    w.Paragraph(Pieces({Span{topic.title, ""}}, {-1}), 0, true);
    int indent = measure(kBullet) + measure("  ");
    for (const Paragraph& p : topic.paragraphs) {
        w.Gap(lineHeight / 2);
        std::vector<int> linkOf;
        for (const Span& s : p.spans) {
            if (s.target.empty()) {
                linkOf.push_back(-1);
            } else {
                linkOf.push_back(int(out.links.size()));
                out.links.push_back(LinkPlace{s.target, {}});
            }
        }
        if (p.bullet)
            w.Bullet(measure(" "));
        w.Paragraph(Pieces(p.spans, linkOf), p.bullet ? indent : 0, false);
    }
    out.height = w.Bottom();
    return out;
}

int LinkAt(const TopicLayout& layout, int x, int y) {
    for (std::size_t i = 0; i < layout.links.size(); ++i)
        for (const Box& b : layout.links[i].boxes)
            if (b.Contains(x, y))
                return int(i);
    return -1;
}

} // namespace w16::help
