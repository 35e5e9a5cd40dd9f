#pragma once

// The second of two copy workers: while the run's thread lists, names bins and copies the data
// of the next files, this thread gives the copies before them their owner, extended
// attributes, times and permission bits, and closes their sources. Each job works on
// descriptors only, so the two never share a path or a directory. Results come back in the
// order the jobs were posted, so that a failure is told at its item's place in the log.

#include "core/engine/transfer/UniqueFd.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace karvel {

class CopyWorker final
{
public:
    CopyWorker();
    ~CopyWorker();
    CopyWorker(const CopyWorker&) = delete;
    CopyWorker& operator=(const CopyWorker&) = delete;

    // Hands over the metadata of the copy out (kept open by the caller until WaitAll) of the
    // open source in; waits while many are queued. Returns the job's place among the results.
    std::size_t Post(transfer::UniqueFd in, int out, const struct stat& source, bool inherits);
    // Waits until every posted job is done; their results (0 or the errno) in posted order.
    std::vector<int> WaitAll();
    bool Idle() const { return m_posted == 0; }

private:
    struct Job
    {
        transfer::UniqueFd in;
        int out;
        struct stat source;
        std::size_t slot;
        bool inherits; // the folder may have given the copy an ACL
    };
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake; // a job came, or the end
    std::condition_variable m_done; // a job finished
    std::deque<Job> m_jobs;
    std::vector<int> m_results;
    std::size_t m_posted = 0; // since the last WaitAll, written by the poster alone
    std::size_t m_finished = 0;
    bool m_ending = false;
    bool m_workerWaits = false;
    bool m_posterWaits = false;
    std::thread m_thread;
};

// How many copy workers a run uses: 2 when a core is free for the second (at least two cores
// this process may run on, and a load average below their number less one), else 1: with every
// core busy two threads only add their handovers (20,000 copies of 16 KiB on tmpfs at a load
// of 2.3 on 2 cores: 1.08 times one worker's time). KARVEL_COPY_WORKERS=1 or 2 decides instead
// (the benchmark compares the two).
int CopyWorkerCount();

} // namespace karvel
