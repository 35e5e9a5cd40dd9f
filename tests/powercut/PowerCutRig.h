#pragma once

// Power cuts by real means: an ext4 and an XFS file system on loop-mounted images, a runner
// held still at a named moment (the test build's KARVEL_TEST_PAUSE_AT) or at a random one,
// then both file systems shut down without a log flush (xfs_io's shutdown, which ext4 obeys
// too), which leaves on the disk exactly what a cut would. Both are then mounted again, and
// the journals replay.

#include <string>
#include <sys/types.h>
#include <vector>

namespace karvel::test {

// Why the rig cannot run here ("" when it can): it needs root, loop devices, mkfs.ext4,
// mkfs.xfs and xfs_io.
std::string PowerCutUnavailable();

// A process (the runner, or a forked saver) at work on the rig's file systems.
struct Worker
{
    pid_t pid = 0;
    bool stopped = false; // held still at its pause
    bool exited = false;  // ended before any cut
    int exitCode = -1;
    std::string outPath;
    std::string errPath;
};

class PowerCutRig final
{
public:
    // Fresh file systems under a temporary directory: Ext4() and Xfs() are their mount points.
    PowerCutRig();
    ~PowerCutRig();
    PowerCutRig(const PowerCutRig&) = delete;
    PowerCutRig& operator=(const PowerCutRig&) = delete;

    const std::string& Ext4() const { return m_mounts[0]; }
    const std::string& Xfs() const { return m_mounts[1]; }

    // Everything written so far on the disk (the items a case starts from).
    void SyncAll() const;

    // Starts the runner; with a pause point, waits until it holds still there (or ends).
    Worker StartRunner(const std::vector<std::string>& arguments, const std::string& pauseAt) const;
    // Waits for a worker that was not cut to end.
    static void Finish(Worker& worker);

    // The cut: the worker is frozen, both file systems go down at once without flushing their
    // logs, the worker dies, and both are mounted again.
    void Cut(Worker& worker);

private:
    void MountAll();
    void UnmountAll();

    std::string m_root;
    std::vector<std::string> m_images;
    std::vector<std::string> m_mounts;
};

// The runner's output of a worker that has ended.
std::string OutputOf(const Worker& worker);

} // namespace karvel::test
