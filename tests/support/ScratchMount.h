#pragma once

// Mounts for a test, undone when the test is done with them: a tiny tmpfs for a full disk, a
// directory bound onto itself read-only for a read-only medium. Mounting needs root: a case
// that mounts says so with KARVEL_SKIP_UNLESS_ROOT (CI runs as root). A failed mount throws.

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>

namespace karvel::test {

bool IsRoot();

#define KARVEL_SKIP_UNLESS_ROOT(what)                                                                                  \
    if (!::karvel::test::IsRoot())                                                                                     \
    GTEST_SKIP() << "needs root to " << what << "; run the suite as root, as CI does"

class ScratchMount final
{
public:
    // A tmpfs of the given size in bytes on an existing directory.
    static ScratchMount Tmpfs(const std::string& directory, std::int64_t bytes);
    // The directory bound onto itself, read-only.
    static ScratchMount ReadOnlyBind(const std::string& directory);
    // An ext4 of small inodes on the directory, made in image (a file that is not there yet,
    // beside the directory): it keeps times to the whole second only, as vfat keeps them to two.
    static ScratchMount WholeSecondTimes(const std::string& directory, const std::string& image);

    ScratchMount(ScratchMount&& other) noexcept;
    ScratchMount& operator=(ScratchMount&&) = delete;
    ~ScratchMount();
    void RemountReadOnly();

private:
    explicit ScratchMount(std::string directory) : m_directory(std::move(directory)) {}
    std::string m_directory;
};

// Runs fn without privileges: as root in a child process as the user "nobody" (so file modes
// bind), otherwise in place. Returns fn's result, or -1 when the child could not run it.
int RunUnprivileged(const std::function<int()>& fn);

// Runs fn in a child process as uid (its group the same number, no supplementary groups): no
// account is needed. Returns fn's result (0 to 254), or -1 when the child could not run it.
int RunAsUser(uid_t uid, const std::function<int()>& fn);

} // namespace karvel::test
