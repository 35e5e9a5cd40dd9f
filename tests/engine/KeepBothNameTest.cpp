// The names keep both gives: which part stays the extension, and how a long name is shortened.

#include "core/engine/transfer/NameTaken.h"

#include <gtest/gtest.h>

namespace {

using karvel::transfer::KeepBothName;

struct NameCase
{
    const char* name;
    bool folder;
    int n;
    const char* expected;
};

TEST(KeepBothName, TheCounterGoesBeforeTheExtension)
{
    const NameCase cases[] = {
        {"report.pdf", false, 2, "report (2).pdf"},
        {"report.pdf", false, 3, "report (3).pdf"},
        {"noextension", false, 2, "noextension (2)"},
        {".bashrc", false, 2, ".bashrc (2)"},         // a dot-file is all stem
        {".config.old", false, 2, ".config (2).old"}, // only its last extension apart
        {"backup.tar.gz", false, 2, "backup (2).tar.gz"},
        {"Backup.TAR.ZST", false, 2, "Backup (2).TAR.ZST"},
        {"notes.tar.bz2", false, 2, "notes (2).tar.bz2"},
        {"image.tar.xz", false, 10, "image (10).tar.xz"},
        {"photo.final.jpeg", false, 2, "photo.final (2).jpeg"},
        {"trailingdot.", false, 2, "trailingdot (2)."},
        {"my.photos", true, 2, "my.photos (2)"}, // a folder has no extension
        {"Photos", true, 2, "Photos (2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepBothName(c.name, c.n, c.folder), c.expected) << c.name;
}

TEST(KeepBothName, StaysWithin255BytesCutBetweenCharacters)
{
    const std::string ascii(255, 'a');
    EXPECT_EQ(KeepBothName(ascii, 2, false), std::string(251, 'a') + " (2)");

    std::string accented; // 2-byte characters up to 252 bytes, then ".txt"
    while (accented.size() < 248)
        accented += "\xC3\xA9";
    const std::string name = accented + ".txt";
    const std::string kept = KeepBothName(name, 12, false);
    EXPECT_LE(kept.size(), 255u);
    EXPECT_EQ(kept.substr(kept.size() - 9), " (12).txt");
    const std::string stem = kept.substr(0, kept.size() - 9);
    EXPECT_EQ(stem.size() % 2, 0u) << "a character cut in half"; // whole é pairs only
    EXPECT_EQ(stem, accented.substr(0, stem.size()));

    // An extension that leaves no room is part of the stem.
    const std::string longExtension = "a." + std::string(252, 'x');
    EXPECT_EQ(KeepBothName(longExtension, 2, false), longExtension.substr(0, 251) + " (2)");
}

} // namespace
