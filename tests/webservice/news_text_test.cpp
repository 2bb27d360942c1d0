// Bounding the news text before the pane sees it: ordinary news passes, and
// nothing in it can nest the pane's parser into a crash, flood it, or make it
// read a file or fetch an address outside launcherData/.
#include "webservice/news_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using WebService::boundNewsText;
using WebService::kNewsMaxBytes;
using WebService::kNewsMaxDepth;

// Joins `times` copies of `text`; a count of zero gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// How deep the tags of well-nested HTML go (leaf tags written without an end
// tag do not count).
int nesting(const std::string& html) {
    // Levels go up at each start tag and down at each end tag ('<' then '/'); for
    // "<p><b>x</b></p>" they run 1, 2, 1, 0, so 2 is returned.
    int depth = 0;
    int deepest = 0;
    for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        if (html.compare(at, 3, "<br") == 0 || html.compare(at, 4, "<img") == 0) continue;
        depth += html[at + 1] == '/' ? -1 : 1;
        if (depth > deepest) deepest = depth;
    }
    return deepest;
}

// Resuming one past each hit counts overlapping pieces too: "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& piece) {
    size_t found = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++found;
    return found;
}

// `news` is what the service sent, `shown` the exact text expected back.
struct NewsCase {
    const char* name;
    std::string news;
    std::string shown;
};
// Makes the test output name a case by `name` instead of printing its fields.
void PrintTo(const NewsCase& c, std::ostream* os) { *os << c.name; }

class NewsTextTest : public testing::TestWithParam<NewsCase> {};

// Each case compares the whole result, so attribute spelling, quotes and the removal of a whole
// tag all count.
TEST_P(NewsTextTest, IsShownBounded) {
    const std::string shown = boundNewsText(GetParam().news);
    EXPECT_EQ(shown, GetParam().shown);
    // What is shown passes again unchanged.
    EXPECT_EQ(boundNewsText(shown), shown);
}

// Must come through byte for byte, the CRLF, the <br> and the <li> items without end tags
// included.
const std::string kOrdinary =
    "<h1>News</h1>\r\n<p>Patch <b>1.2</b> is out.<br>Enjoy!</p><ul><li>Maps<li>Sounds</ul>";

// Kept attributes come back upper-case and double-quoted. A picture outside launcherData/ loses
// its whole tag, while a link or background to a file or web address loses only that attribute.
// Scripts and comments go with their content.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewsTextTest,
    testing::Values(
        NewsCase{"OrdinaryNews", kOrdinary, kOrdinary}, NewsCase{"Empty", "", ""},
        NewsCase{"AttributesWrittenOneWay", "<font color=red size='+1'>Hot</font>",
                 "<font COLOR=\"red\" SIZE=\"+1\">Hot</font>"},
        NewsCase{"ImageInLauncherData", "<img src=\"launcherData/news1.jpg\" width=100>",
                 "<img SRC=\"launcherData/news1.jpg\" WIDTH=\"100\">"},
        NewsCase{"FileImage", "a<img src=\"file:///etc/passwd\">b", "ab"},
        NewsCase{"HttpImage", "a<IMG SRC=\"http://tracker.example/pixel.gif\">b", "ab"},
        NewsCase{"ImageOutOfLauncherData", "a<img src=\"launcherData/../Game.dat\">b", "ab"},
        NewsCase{"ImageByAbsolutePath", "a<img src=\"/etc/passwd\">b", "ab"},
        NewsCase{"ImageBehindEntities", "a<img src=\"launcherData/&#46;&#46;/x.png\">b", "ab"},
        NewsCase{"ImageInsideAnArchive", "a<img src=\"launcherData/a.zip#zip:../x.png\">b", "ab"},
        NewsCase{"ImageWithoutSource", "a<img width=3>b", "ab"},
        NewsCase{"FileLinkKeepsItsText", "<a href=\"file:/etc/passwd\">secrets</a>",
                 "<a>secrets</a>"},
        NewsCase{"HttpLinkKeepsItsText", "<a href='http://example.com/'>site</a>", "<a>site</a>"},
        NewsCase{"AnchorInThePage", "<a href=\"#top\">up</a>", "<a HREF=\"#top\">up</a>"},
        NewsCase{"BackgroundPicture", "<body background=\"file:/x.jpg\" bgcolor=black>t</body>",
                 "<body BGCOLOR=\"black\">t</body>"},
        NewsCase{"Script", "a<script>document.write('<b>')</script>b", "ab"},
        NewsCase{"Comment", "a<!-- <img src=file:/x> -->b", "ab"},
        NewsCase{"TagCutOffAtTheEnd", "news<b", "news"},
        NewsCase{"EndTagClosingNothing", "a</b>c", "ac"},
        NewsCase{"XhtmlBreak", "a<br/>b<br />c", "a<br>b<br>c"}),
    [](const testing::TestParamInfo<NewsCase>& info) { return info.param.name; });

TEST(NewsTextBoundTest, DeeplyNestedTablesKeepTheirTextAndNestNoDeeperThanTheBound) {
    // 8,000 nested tables (120 KB) crashed the pane's parser.
    const std::string news =
        repeated("<table><tr><td>", 8000) + "deep" + repeated("</td></tr></table>", 8000) + "after";
    const std::string shown = boundNewsText(news);
    EXPECT_LE(nesting(shown), kNewsMaxDepth);
    // Each repeat opens three tags at once, so the cut may stop up to two levels short of the
    // bound.
    EXPECT_GE(nesting(shown), kNewsMaxDepth - 2);
    EXPECT_NE(shown.find("deep"), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - 5), "after");
    // The counts match, so no end tag survives whose start tag was dropped, and no start tag
    // survives without its end tag.
    EXPECT_EQ(count(shown, "<table>"), count(shown, "</table>"));
}

TEST(NewsTextBoundTest, TagsNeverClosedCountAsNested) {
    const std::string shown = boundNewsText(repeated("<b>x", 8000));
    // Only tags go: exactly kNewsMaxDepth of the open <b> tags remain, together with all 8,000
    // letters.
    EXPECT_EQ(count(shown, "<b>"), static_cast<size_t>(kNewsMaxDepth));
    EXPECT_EQ(count(shown, "x"), 8000u);
}

TEST(NewsTextBoundTest, ParagraphsAndBreaksWithoutEndTagsAreKept) {
    const std::string news = repeated("<p>One more paragraph<br>", 500);
    // Unlike the never-closed <b> above, 500 open <p> and <br> tags pass untouched, so neither
    // counts toward the depth.
    EXPECT_EQ(boundNewsText(news), news);
}

TEST(NewsTextBoundTest, FiveMegabytesAreCutToOneMebibyte) {
    // Each line is 37 bytes, so 140,000 of them make 5,180,000.
    const std::string news = repeated("<p>Patch notes, line after line.</p>\n", 140000);
    ASSERT_GT(news.size(), 5'000'000u);
    const std::string shown = boundNewsText(news);
    EXPECT_LE(shown.size(), kNewsMaxBytes);
    // The result is a prefix of the input ending less than 64 bytes short of the bound: the cut
    // adds nothing and drops no more than a short tail.
    EXPECT_GT(shown.size(), kNewsMaxBytes - 64);
    EXPECT_EQ(shown, news.substr(0, shown.size()));
}

TEST(NewsTextBoundTest, RewrittenTagsNeverPushItBeyondOneMebibyte) {
    // Every tag grows by its quotes: the bound holds for the result too.
    const std::string shown = boundNewsText(repeated("<font size=2>x</font>", 60000));
    EXPECT_LE(shown.size(), kNewsMaxBytes);
    EXPECT_EQ(boundNewsText(shown), shown);
}

}  // namespace
