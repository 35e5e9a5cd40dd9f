/*
 * Makes, measures and removes chains of folders named d by going from one open descriptor to the
 * next with openat and mkdirat. No call is ever given more than one path component below the held
 * descriptor, and at most two descriptors are open at once, so depth is limited neither by path
 * length nor by the descriptor limit.
 */
#include "FolderChain.h"

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::test {

void MakeChain(const std::string& top, int levels, bool bottomFile)
{
    MakeDirectory(top);
    // The top counts as level 1, so levels = 3 makes top/d/d.
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    for (int level = 1; level < levels; ++level) {
        ASSERT_EQ(::mkdirat(at, "d", 0755), 0) << level;
        const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY);
        ::close(at);
        ASSERT_GE(next, 0) << level;
        at = next;
    }
    if (bottomFile) {
        const int file = ::openat(at, "bottom.txt", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(file, "deep", 4), 4);
        ::close(file);
    }
    ::close(at);
}

int ChainLevels(const std::string& top, bool& bottom)
{
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    // A missing top gives 0. Each d that opens adds one level.
    int levels = at >= 0 ? 1 : 0;
    for (int next; at >= 0 && (next = ::openat(at, "d", O_RDONLY | O_DIRECTORY)) >= 0; ++levels) {
        ::close(at);
        at = next;
    }
    struct stat st;
    // The bottom file is looked for only in the deepest folder reached.
    bottom = at >= 0 && ::fstatat(at, "bottom.txt", &st, 0) == 0;
    if (at >= 0)
        ::close(at);
    return levels;
}

void RemoveChain(const std::string& top)
{
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    if (at < 0)
        return;
    int levels = 1;
    // Goes down to the deepest d while counting the levels, so the climb back up knows how many
    // folders to remove.
    for (int next; (next = ::openat(at, "d", O_RDONLY | O_DIRECTORY)) >= 0; ++levels) {
        ::close(at);
        at = next;
    }
    ::unlinkat(at, "bottom.txt", 0);
    // Each step climbs through ".." and then removes the emptied d below. The loop stops at level
    // 1, and the top itself is then removed by its path.
    for (; levels > 1; --levels) {
        const int up = ::openat(at, "..", O_RDONLY | O_DIRECTORY);
        ::close(at);
        at = up;
        ::unlinkat(at, "d", AT_REMOVEDIR);
    }
    ::close(at);
    ::rmdir(top.c_str());
}

} // namespace karvel::test
