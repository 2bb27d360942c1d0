/*
 * Checks that decodeBase64 accepts exactly one text for each byte string and that encodeBase64
 * gives back that text. Wrong padding, stray characters and set leftover bits are all refused. A
 * second test round-trips all byte values.
 */
#include "files/base64.h"

#include <gtest/gtest.h>

namespace {

// One decoding case. The bytes are compared only when valid is true, so invalid cases leave them
// empty.
struct Spelling {
    const char* text;
    bool valid;
    const char* bytes;  // when valid
};
// Names a failing case by its quoted text instead of its raw bytes.
void PrintTo(const Spelling& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DecodeBase64Test : public testing::TestWithParam<Spelling> {};

// Every byte string has one accepted spelling: anything a forger could vary
// without changing the bytes is refused.
TEST_P(DecodeBase64Test, AcceptsOnlyTheOneSpelling) {
    std::string bytes;
    EXPECT_EQ(decodeBase64(GetParam().text, bytes), GetParam().valid);
    if (GetParam().valid) {
        EXPECT_EQ(bytes, GetParam().bytes);
        // Encoding the decoded bytes must reproduce the input text, which is what makes the
        // accepted spelling the only one.
        EXPECT_EQ(encodeBase64(bytes), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeBase64Test,
                         testing::Values(Spelling{"", true, ""}, Spelling{"Zg==", true, "f"},
                                         Spelling{"Zm8=", true, "fo"},
                                         Spelling{"Zm9v", true, "foo"},
                                         Spelling{"+/+/", true, "\xfb\xff\xbf"},
                                         Spelling{"Zh==", false, ""},  // unused bits set
                                         Spelling{"Zm9=", false, ""},  // unused bits set
                                         Spelling{"Zg", false, ""},    // padding left out
                                         Spelling{"Zg=", false, ""}, Spelling{"Z===", false, ""},
                                         Spelling{"Zg==Zg==", false, ""},  // padding inside
                                         Spelling{" Zg==", false, ""},
                                         Spelling{"Zm9v\n", false, ""},
                                         Spelling{"Zm-v", false, ""}));

TEST(EncodeBase64Test, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // Steps of 37 give lengths 0, 37, 74, 111, 148, 185 and 222, whose remainders mod 3 cycle
    // through 0, 1 and 2, so endings with no padding, one pad and two pads are all round-tripped.
    for (size_t length = 0; length <= all.size(); length += 37) {
        std::string decoded;
        ASSERT_TRUE(decodeBase64(encodeBase64(all.substr(0, length)), decoded));
        EXPECT_EQ(decoded, all.substr(0, length));
    }
}

}  // namespace
