/*
 * Tests how bins are named by first character, with or without a catch-all bin, and how bin names
 * are checked and cached. ExpectBins names the letter bins first, then asks one namer for each
 * item in order. Later cases therefore see the bins earlier ones made, and only the first item to
 * use a new bin reports it as made.
 */
#include "core/engine/BinRules.h"

#include "core/engine/Utf8Case.h"

#include <gtest/gtest.h>

namespace karvel {
namespace {

// One expectation: the item's name, the bin it should land in, and whether that bin is new to the
// run.
struct Case
{
    std::string item;
    std::string bin;
    bool made;
};

// A Smart-mode job; the catch-all name defaults to "_Misc" unless the caller passes another.
SieveJob LetterJob(bool useCatchAll, const std::string& catchAll = "_Misc")
{
    SieveJob job;
    job.DirectoryMode = DirectoryMode::Smart;
    job.UseCatchAll = useCatchAll;
    job.CatchAllName = catchAll;
    job.Destination = "/nowhere/";
    return job;
}

// Runs the items through one namer in order, as a run does.
void ExpectBins(const SieveJob& job, const std::vector<Case>& cases)
{
    BinCache cache;
    BinNamer namer(job, cache);
    // This call must come before any BinForItem, so "#" and "A" to "Z" already exist and "7up"
    // reports made false although no item used "#" yet.
    namer.NameLetterBins();
    for (const auto& c : cases) {
        const BinChoice choice = namer.BinForItem(c.item, nullptr);
        EXPECT_EQ(choice.name, c.bin) << c.item;
        EXPECT_EQ(choice.make, c.made) << c.item;
    }
}

// Digits go to "#" and letters to their upper-case bin. Anything else, including an accented first
// letter like "é", goes to the catch-all, which already exists and so is never made.
TEST(LetterRule, CatchAllTakesWhatIsNeitherDigitNorLetter)
{
    ExpectBins(LetterJob(true), {
                                    {"1999 report.doc", "#", false},
                                    {"0day", "#", false},
                                    {"#notes.txt", "#", false},
                                    {"apple", "A", false},
                                    {"Apple", "A", false},
                                    {"zebra", "Z", false},
                                    {"_build", "_Misc", false},
                                    {"(copy)", "_Misc", false},
                                    {"éclair", "_Misc", false},
                                });
}

// Without a catch-all, each other first character gets its own upper-cased bin, made once; "Été"
// reuses "É". Bytes that form no UTF-8 character give a bin of the first byte alone.
TEST(LetterRule, FirstCharacterBinsAreMadeOnceEach)
{
    ExpectBins(LetterJob(false), {
                                     {"_build", "_", true},
                                     {"_notes", "_", false},
                                     {"(copy)", "(", true},
                                     {"éclair", "É", true},
                                     {"Été", "É", false},
                                     {"ünter", "Ü", true},
                                     {"日本", "日", true},
                                     {"\xff\xfe-not-utf8", "\xff", true},
                                     {"\xc3-cut", "\xc3", true},
                                     {"7up", "#", false},
                                 });
}

// An empty catch-all name acts as if no catch-all were used.
TEST(LetterRule, EmptyCatchAllFallsBackToFirstCharacterBins)
{
    ExpectBins(LetterJob(true, ""), {{"_build", "_", true}, {"apple", "A", false}});
}

// The cache compares without case, so a catch-all of "a" merges into "A" and the count stays 27:
// "#" plus 26 letters.
TEST(LetterRule, CatchAllNamedLikeALetterBinSharesIt)
{
    for (const std::string name : {"a", "Q", "#"}) {
        BinCache cache;
        BinNamer namer(LetterJob(true, name), cache);
        EXPECT_EQ(namer.NameLetterBins().size(), 27u) << name;
        EXPECT_EQ(cache.Names().size(), 27u) << name;
        EXPECT_EQ(namer.BinForItem("_build", nullptr).name, name == "#" ? "#" : UpperCased(name)) << name;
    }
}

// 28 is "#", "A" to "Z" and the catch-all; the cache keeps the same order.
TEST(LetterRule, LetterBinsInOrderWithTheCatchAllLast)
{
    BinCache cache;
    const auto names = BinNamer(LetterJob(true), cache).NameLetterBins();
    ASSERT_EQ(names.size(), 28u);
    EXPECT_EQ(names.front(), "#");
    EXPECT_EQ(names[1], "A");
    EXPECT_EQ(names[26], "Z");
    EXPECT_EQ(names.back(), "_Misc");
    EXPECT_EQ(cache.Names(), names);
}

// "." and ".." are kept out of the cache, so only 27 bins exist. The choice still carries the
// unsafe name with make false, which leaves the caller to check IsSafeBinName.
TEST(LetterRule, UnsafeCatchAllIsNeitherMadeNorCached)
{
    for (const std::string name : {"..", "."}) {
        BinCache cache;
        BinNamer namer(LetterJob(true, name), cache);
        EXPECT_EQ(namer.NameLetterBins().size(), 27u);
        EXPECT_FALSE(cache.Contains(name));
        const BinChoice choice = namer.BinForItem("_build", nullptr);
        EXPECT_FALSE(IsSafeBinName(choice.name));
        EXPECT_FALSE(choice.make);
    }
}

// As these cases show, "..." and names with dots are fine, while empty, ".", "..", any slash or an
// embedded NUL is not.
TEST(BinName, SafeOnlyWhenItNamesOneDirectoryInside)
{
    for (const std::string name : {"A", "_Misc", "08-12-2005", "...", "a.b", "É"})
        EXPECT_TRUE(IsSafeBinName(name)) << name;
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "12/08/2005", "/", "a/..", std::string("a\0b", 3)})
        EXPECT_FALSE(IsSafeBinName(name)) << name;
}

// Add reports false for a name already present in any case, and Find returns the stored spelling;
// this folding also covers non-ASCII letters like "é".
TEST(BinCache, ComparesWithoutCaseAndKeepsTheFirstSpelling)
{
    BinCache cache;
    EXPECT_TRUE(cache.Add("_Misc"));
    EXPECT_FALSE(cache.Add("_MISC"));
    EXPECT_TRUE(cache.Add("é"));
    EXPECT_EQ(cache.Find("É").value_or(""), "é");
    EXPECT_EQ(cache.Find("_misc").value_or(""), "_Misc");
    EXPECT_EQ(cache.Names(), (std::vector<std::string>{"_Misc", "é"}));
}

} // namespace
} // namespace karvel
