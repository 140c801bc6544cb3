// mirvalen.hlp, read with the help viewer's own reader: the contents topic
// leads to a topic for every page, in page order, and to the menu topic;
// every link lands on a topic; no topic is empty or out of reach.
#include "help/help_file.h"
#include "w16/cp1250.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using w16::help::HelpFile;
using w16::help::ParseError;
using w16::help::Topic;

// The topic of each page, in page order.
const std::vector<std::string> kPageTopics = {
    "bevezetes",   "elohivas",  "fenyero",   "tukrozes", "elforgatas",
    "atmeretezes", "zajszures", "elkereses", "hatasok",
};

class HelpContent : public ::testing::Test {
  protected:
    void SetUp() override {
        ParseError error;
        ASSERT_TRUE(w16::help::LoadHelpFile(MIRVALEN_HELP_FILE, file, error))
            << "line " << error.line << ": " << error.message;
        ASSERT_FALSE(file.topics.empty());
    }

    static std::vector<std::string> LinksOf(const Topic& topic) {
        std::vector<std::string> links;
        for (const auto& paragraph : topic.paragraphs)
            for (const auto& span : paragraph.spans)
                if (!span.target.empty())
                    links.push_back(span.target);
        return links;
    }

    HelpFile file;
};

TEST_F(HelpContent, ContentsLinksEveryPageInOrderAndTheMenu) {
    const Topic& contents = file.Contents();
    EXPECT_EQ(contents.id, "contents");
    EXPECT_EQ(w16::cp1250::ToUtf8(file.title), "A Zelkorin bemutató program");

    std::vector<std::string> pages;
    bool menu = false;
    for (const std::string& link : LinksOf(contents)) {
        for (const std::string& page : kPageTopics)
            if (link == page)
                pages.push_back(link);
        menu = menu || link == "menu";
    }
    EXPECT_EQ(pages, kPageTopics) << "each page once, in the order of the pages";
    EXPECT_TRUE(menu);
}

TEST_F(HelpContent, EveryPageTopicIsNumberedAfterItsPage) {
    for (std::size_t i = 0; i < kPageTopics.size(); ++i) {
        const Topic* topic = file.Find(kPageTopics[i]);
        ASSERT_NE(topic, nullptr) << kPageTopics[i];
        std::string number = std::to_string(i + 1) + ". ";
        EXPECT_EQ(topic->title.compare(0, number.size(), number), 0)
            << kPageTopics[i] << ": " << w16::cp1250::ToUtf8(topic->title);
    }
}

TEST_F(HelpContent, EveryLinkLandsOnATopicAndEveryTopicIsReached) {
    std::set<std::string> reached = {file.Contents().id};
    std::vector<std::string> queue = {file.Contents().id};
    while (!queue.empty()) {
        const Topic* topic = file.Find(queue.back());
        queue.pop_back();
        ASSERT_NE(topic, nullptr);
        for (const std::string& link : LinksOf(*topic)) {
            EXPECT_NE(file.Find(link), nullptr) << topic->id << " links to " << link;
            if (file.Find(link) != nullptr && reached.insert(link).second)
                queue.push_back(link);
        }
    }
    for (const Topic& topic : file.topics)
        EXPECT_TRUE(reached.count(topic.id)) << topic.id << " cannot be reached from the contents";
}

TEST_F(HelpContent, NoTopicIsEmpty) {
    for (const Topic& topic : file.topics) {
        std::size_t letters = 0;
        for (const auto& paragraph : topic.paragraphs)
            for (const auto& span : paragraph.spans)
                letters += span.text.size();
        EXPECT_FALSE(topic.title.empty()) << topic.id;
        // A page topic says what the operation does and what both lower
        // pictures show: more than a line or two.
        EXPECT_GE(letters, 200u) << topic.id;
    }
}

} // namespace
