// The package index must find exactly the entry that minizip's own search
// finds, for every kind of name, and never serve one archive from another's
// index.
#include "update/package_index.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/zip_builder.h"

namespace {

// The value minizip's unzLocateFile takes for comparing names without regard to case, so the
// reference search below is case-blind as well.
constexpr int kIgnoreCase = 2;

// The current entry's data: tells apart entries whose names differ in case.
std::string currentData(unzFile archive) {
    // Reading the bytes is how the test tells which of two entries was picked when their names
    // match without regard to case.
    std::string data;
    // A marker string instead of a failure, so an unopenable entry still compares unequal to
    // readable data.
    if (unzOpenCurrentFile(archive) != UNZ_OK) return "<unreadable>";
    char block[256];
    // Stops when unzReadCurrentFile returns 0 at the end or a negative error, so a read error
    // gives a shorter string rather than a crash.
    for (int got; (got = unzReadCurrentFile(archive, block, sizeof block)) > 0;)
        data.append(block, got);
    unzCloseCurrentFile(archive);
    return data;
}

// Reached through the "<long>" parameter, which the test replaces by this name.
const std::string kLongName = std::string(256, 'n');

class PackageIndexTest : public TempFolderTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // With a case-blind search both North.map names match, so only the entry data shows
        // whether the index picked the same one as minizip; the backslash name, the directory
        // entry and the long name cover the other kinds of name.
        ASSERT_TRUE(writeZip("p.zip", {{"data/Maps/North.map", "first"},
                                       {"data/maps/north.map", "second, same name in other case"},
                                       {"readme.txt", "readme"},
                                       {"data\\win.txt", "backslash"},
                                       {"data/", ""},
                                       {kLongName, "long"}}));
    }
};

TEST_P(PackageIndexTest, FindsWhatMinizipFinds) {
    const std::string name = GetParam() == std::string("<long>") ? kLongName : GetParam();
    // Separate handles, so the index positioning one cannot move the reference search on the
    // other.
    unzFile indexed = unzOpen64("p.zip");
    unzFile searched = unzOpen64("p.zip");
    ASSERT_NE(indexed, nullptr);
    Update::PackageIndex index;

    const int expected = unzLocateFile(searched, name.c_str(), kIgnoreCase);
    const int found = index.locate(indexed, name);

    // Only success or failure must agree; the error codes may differ.
    EXPECT_EQ(found == UNZ_OK, expected == UNZ_OK);
    if (found == UNZ_OK && expected == UNZ_OK) {
        EXPECT_EQ(currentData(indexed), currentData(searched));
    }
    unzClose(indexed);
    unzClose(searched);
}

INSTANTIATE_TEST_SUITE_P(Names, PackageIndexTest,
                         testing::Values("readme.txt", "README.TXT", "data/maps/north.map",
                                         "DATA/MAPS/NORTH.MAP", "data/win.txt", "data\\win.txt",
                                         "data/", "absent.txt", "<long>", ""));

class PackageIndexReuseTest : public TempFolderTest {};

TEST_F(PackageIndexReuseTest, ArchiveReopenedUnderTheSameHandleIsIndexedAgain) {
    ASSERT_TRUE(writeZip("a.zip", {{"one.txt", "a one"}, {"two.txt", "a two"}}));
    // b.zip puts two.txt first and a 100-byte pad before one.txt, so its entries lie at other
    // offsets than in a.zip; an index kept from a.zip would land on the wrong data.
    ASSERT_TRUE(writeZip(
        "b.zip", {{"two.txt", "b two"}, {"pad.txt", std::string(100, 'p')}, {"one.txt", "b one"}}));
    Update::PackageIndex index;

    unzFile archive = unzOpen64("a.zip");
    ASSERT_EQ(index.locate(archive, "one.txt"), UNZ_OK);
    EXPECT_EQ(currentData(archive), "a one");
    unzClose(archive);
    // Likely the same address as before: the index must notice that the
    // entries moved.
    archive = unzOpen64("b.zip");
    ASSERT_EQ(index.locate(archive, "one.txt"), UNZ_OK);
    EXPECT_EQ(currentData(archive), "b one");
    // A second lookup shows the rebuilt index serves more than the first name asked for.
    ASSERT_EQ(index.locate(archive, "two.txt"), UNZ_OK);
    EXPECT_EQ(currentData(archive), "b two");
    unzClose(archive);
}

}  // namespace
