// A watch must never take a download still being written: every working suffix (in any case),
// Firefox's empty placeholder while its .part stands beside it, and nothing else.

#include "core/engine/watch/UnfinishedDownloads.h"

#include "core/engine/transfer/UniqueFd.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel;
using karvel::test::TempDir;

namespace {

// How each case's entry is made; a link points at the name "elsewhere", and a plain file gets
// bytes, so only EmptyFile has size zero.
enum class Kind
{
    EmptyFile,
    File,
    Folder,
    Link,
};

struct Case
{
    const char* name;
    Kind kind;
    const char* beside; // another entry in the same folder, or nullptr
    // The answer IsUnfinishedDownload is expected to give for the named entry.
    bool unfinished;
};

TEST(UnfinishedDownloads, WorkingNamesAndPlaceholdersAreNeverTaken)
{
    // Working suffixes match in any letter case, so .PART, .CrDownload, .!QB and .TMP count, while
    // near misses such as .parts, .tmpl, a bare "part" or a leading "~" do not. The placeholder
    // rule needs both an empty regular file and a partner named exactly name.part.
    const Case cases[] = {
        {"film.mkv.part", Kind::File, nullptr, true},
        {"film.mkv.PART", Kind::File, nullptr, true},
        {"setup.exe.crdownload", Kind::File, nullptr, true},
        {"setup.exe.CrDownload", Kind::EmptyFile, nullptr, true},
        {"page.download", Kind::Folder, nullptr, true},
        {"iso.partial", Kind::File, nullptr, true},
        {"linux.iso.!qB", Kind::File, nullptr, true},
        {"linux.iso.!QB", Kind::File, nullptr, true},
        {"x.tmp", Kind::Link, nullptr, true},
        {"x.TMP", Kind::File, nullptr, true},
        {"notes.txt~", Kind::File, nullptr, true},
        {"report.pdf", Kind::EmptyFile, "report.pdf.part", true},  // Firefox's placeholder
        {"report.pdf", Kind::File, "report.pdf.part", false},      // a real file beside a .part
        {"report.pdf", Kind::EmptyFile, nullptr, false},           // an empty file alone
        {"report.pdf", Kind::EmptyFile, "report.pdf.PART", false}, // the partner is exact
        {"album", Kind::Folder, "album.part", false},              // only an empty file waits
        {"report.pdf", Kind::Link, "report.pdf.part", false},      // a link is no placeholder
        {"part", Kind::File, nullptr, false},
        {"film.parts", Kind::File, nullptr, false},
        {"temp.tmpl", Kind::File, nullptr, false},
        {"photo.jpg", Kind::File, nullptr, false},
        {"~photo.jpg", Kind::File, nullptr, false},
        {"download", Kind::Folder, nullptr, false},
        {"file.\xc3\xa9.part", Kind::File, nullptr, true},
    };
    for (const Case& c : cases) {
        // report.pdf recurs across cases, so the trace adds the partner's name to tell them apart.
        SCOPED_TRACE(c.name + std::string(c.beside ? " beside " + std::string(c.beside) : ""));
        // A fresh folder per case keeps one case's partner from being seen by another.
        TempDir dir;
        const std::string path = dir / c.name;
        switch (c.kind) {
        case Kind::EmptyFile:
            test::WriteFile(path, "");
            break;
        case Kind::File:
            test::WriteFile(path, "bytes");
            break;
        case Kind::Folder:
            test::MakeDirectory(path);
            break;
        case Kind::Link:
            ASSERT_EQ(::symlink("elsewhere", path.c_str()), 0);
            break;
        }
        if (c.beside)
            test::WriteFile(dir / c.beside, "half a download");
        const transfer::UniqueFd source{::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        struct stat st;
        // AT_SYMLINK_NOFOLLOW judges a link as itself rather than its target; this stat is what
        // IsUnfinishedDownload checks for kind and size, next to the source folder it searches for
        // a partner.
        ASSERT_EQ(::fstatat(source.fd, c.name, &st, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_EQ(watch::IsUnfinishedDownload(source.fd, c.name, st), c.unfinished);
    }
}

TEST(UnfinishedDownloads, APlaceholderIsTakenOnceItsPartIsGone)
{
    TempDir dir;
    test::WriteFile(dir / "report.pdf", "");
    test::WriteFile(dir / "report.pdf.part", "all of it");
    const transfer::UniqueFd source{::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    struct stat st;
    // First stat: the empty placeholder with its .part beside it, so it must wait.
    ASSERT_EQ(::fstatat(source.fd, "report.pdf", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(watch::IsUnfinishedDownload(source.fd, "report.pdf", st));
    ASSERT_EQ(::renameat(source.fd, "report.pdf.part", source.fd, "report.pdf"), 0); // the browser's last step
    // Stat again after the rename: the old st still described the empty placeholder, whereas the
    // name now holds the finished bytes and no .part remains.
    ASSERT_EQ(::fstatat(source.fd, "report.pdf", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_FALSE(watch::IsUnfinishedDownload(source.fd, "report.pdf", st));
}

} // namespace
