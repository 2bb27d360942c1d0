// What the console makes of the window's HTML texts.
#include "console_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/message.h"
#include "app/notifier.h"
#include "console_listener.h"

namespace {

using ConsoleUpdate::ConsoleListener;
using ConsoleUpdate::latin1ToUtf8;
using ConsoleUpdate::plainText;

struct PlainCase {
    const char* name;
    const char* html;
    const char* plain;
};
void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

class PlainTextTest : public testing::TestWithParam<PlainCase> {};

// Each row feeds its html through plainText and compares the result byte for byte with the
// expected plain text.
TEST_P(PlainTextTest, Converts) { EXPECT_EQ(plainText(GetParam().html), GetParam().plain); }

// The expected results are Latin-1 bytes, not UTF-8: &#233; and &#xE9; both become the single byte
// 0xE9, while &#8364; lies beyond 255 and becomes "?". Tags and line breaks turn into blanks, and
// runs of blanks are then collapsed and trimmed, so "<br><br>" ends up empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainTextTest,
    testing::Values(
        PlainCase{"PlainStaysAsItIs", "Checking for update", "Checking for update"},
        PlainCase{"LineBreakSeparatesWords", "Error in file: Game.dat,<br>Missing data field",
                  "Error in file: Game.dat, Missing data field"},
        PlainCase{"HeadingsAndAttributes",
                  "<h2 align=center>An update is available</h2><h2>Starting</h2>",
                  "An update is available Starting"},
        PlainCase{"NamedEntities", "a &lt;b&gt; &amp; &quot;c&quot;&nbsp;d", "a <b> & \"c\" d"},
        PlainCase{"NumericReferencesToLatin1", "caf&#233; &#xE9;t&#xe9;", "caf\xe9 \xe9t\xe9"},
        PlainCase{"ReferenceBeyondLatin1", "&#8364;5", "?5"},
        PlainCase{"UnknownOrUnfinishedReferenceStays", "a &foo; b & c &#; d",
                  "a &foo; b & c &#; d"},
        PlainCase{"LessThanWithoutTagStays", "a < b", "a < b"},
        PlainCase{"BlanksCollapsedAndTrimmed", "  one\r\n\ttwo  <p> three ", "one two three"},
        PlainCase{"OnlyTags", "<br><br>", ""}));

// Bytes below 0x80 pass through unchanged, and every higher byte becomes two: 0xE9 gives C3 A9,
// and 0xFF gives C3 BF.
TEST(Latin1ToUtf8Test, AsciiStaysAndHighBytesBecomeTwo) {
    EXPECT_EQ(latin1ToUtf8("Demo v. 1.0"), "Demo v. 1.0");
    EXPECT_EQ(latin1ToUtf8("caf\xe9 \xff"), "caf\xc3\xa9 \xc3\xbf");
}

// Codes whose line depends on their text or on the cycle's state.
struct LineCase {
    const char* name;
    int code;
    const char* text;
    bool afterInstall;
    const char* line;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ListenerLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ListenerLineTest, SaysWhatTheCodeMeans) {
    // lineFor is called statically with the message and the cycle flag, so the same code can yield
    // different lines; MSG_DOWNLOAD_DONE, for example, reads "Update completed" once afterInstall
    // is true.
    EXPECT_EQ(ConsoleListener::lineFor(Message(GetParam().code, GetParam().text),
                                       GetParam().afterInstall),
              GetParam().line);
}

// A code the listener does not know is named by its number, and its text is made plain as well;
// with empty text the colon is dropped too, giving "Message 77".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerLineTest,
    testing::Values(
        LineCase{"StatusWithHtml", MSG_STATUS, "Error in file: Game.dat,<br>Missing data field",
                 false, "Status: Error in file: Game.dat, Missing data field"},
        LineCase{"DownloadDoneBeforeInstall", MSG_DOWNLOAD_DONE, "", false,
                 "Download done: the update package is stored"},
        LineCase{"DownloadDoneAfterInstall", MSG_DOWNLOAD_DONE, "", true, "Update completed"},
        LineCase{"EmptyErrorGetsTheWindowsNotice", MSG_ERROR, "", false,
                 "Error: An error occurred."},
        LineCase{"ErrorWithText", MSG_ERROR, "<b>Disk full</b>", false, "Error: Disk full"},
        LineCase{"EmptyNews", MSG_NEWS, "", false, "News: no news available at the moment"},
        LineCase{"UnknownCode", 77, "x<br>y", false, "Message 77: x y"},
        LineCase{"UnknownCodeWithoutText", 77, "", false, "Message 77"}));

}  // namespace

namespace {

// On a terminal progress rewrites one line; the next other message starts on
// a line of its own. Elsewhere every message is a line.
TEST(ConsoleListenerTest, ProgressRewritesOneLineOnlyOnATerminal) {
    // Both output modes run against a fresh stream, so neither pass sees the other's output.
    for (const bool terminal : {true, false}) {
        std::ostringstream out;
        {
            // The inner block ends the listener's life before out is read, and before the next
            // pass builds another listener on the same notifier.
            ConsoleUpdate::ConsoleListener listener(out, terminal);
            // Messages reach the listener only through the shared Notifier, in the order the
            // program posts them.
            Notifier::instance()->post(MSG_PROGRESS, "Downloading 1.0 of 2.0 MB (50%)");
            Notifier::instance()->post(MSG_PROGRESS, "Downloading 2.0 of 2.0 MB (100%)");
            Notifier::instance()->post(MSG_STATUS, "Checking for update");
        }
        // On a terminal each progress line starts with a carriage return and ends with ESC[K,
        // which clears the rest of the line, so a shorter text leaves no tail behind. The next
        // message then begins with a newline to leave the progress line.
        EXPECT_EQ(out.str(), terminal ? "\rProgress: Downloading 1.0 of 2.0 MB (50%)\x1b[K"
                                        "\rProgress: Downloading 2.0 of 2.0 MB (100%)\x1b[K"
                                        "\nStatus: Checking for update\n"
                                      : "Progress: Downloading 1.0 of 2.0 MB (50%)\n"
                                        "Progress: Downloading 2.0 of 2.0 MB (100%)\n"
                                        "Status: Checking for update\n")
            << (terminal ? "terminal" : "not a terminal");
    }
}

}  // namespace
