#include "core/engine/CopyWorker.h"

#include "core/engine/transfer/EntryCopy.h"

#include <cstdlib>
#include <cstring>
#include <sched.h>

namespace karvel {

namespace {

// Enough to keep the worker busy; few enough that the sources held open stay few.
constexpr std::size_t kMaxQueued = 64;
// A sleeping worker is woken for a handful of jobs at once, not for each.
constexpr std::size_t kWakeAt = 16;

} // namespace

CopyWorker::CopyWorker() : m_thread([this] { Work(); }) {}

CopyWorker::~CopyWorker()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

// Each side wakes the other only when it sleeps, and the worker takes all queued jobs at once:
// a handover costs no system call while both are busy.
std::size_t CopyWorker::Post(transfer::UniqueFd in, int out, const struct stat& source, bool inherits)
{
    std::unique_lock lock(m_mutex);
    if (m_jobs.size() >= kMaxQueued) {
        m_posterWaits = true;
        m_wake.notify_one();
        m_done.wait(lock, [&] { return m_jobs.size() < kMaxQueued; });
        m_posterWaits = false;
    }
    const std::size_t slot = m_posted++;
    m_results.push_back(0);
    m_jobs.push_back({std::move(in), out, source, slot, inherits});
    const bool wake = m_workerWaits && m_jobs.size() >= kWakeAt;
    lock.unlock();
    if (wake)
        m_wake.notify_one();
    return slot;
}

std::vector<int> CopyWorker::WaitAll()
{
    std::unique_lock lock(m_mutex);
    m_posterWaits = true;
    if (m_workerWaits && !m_jobs.empty())
        m_wake.notify_one();
    m_done.wait(lock, [&] { return m_finished == m_posted; });
    m_posterWaits = false;
    std::vector<int> results;
    results.swap(m_results);
    m_posted = 0;
    m_finished = 0;
    return results;
}

void CopyWorker::Work()
{
    std::deque<Job> taken;
    std::vector<std::pair<std::size_t, int>> done;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_workerWaits = true;
        m_wake.wait(lock, [&] { return m_ending || !m_jobs.empty(); });
        m_workerWaits = false;
        if (m_jobs.empty())
            return; // ending, and nothing left
        taken.swap(m_jobs);
        const bool posterWaited = m_posterWaits;
        lock.unlock();
        if (posterWaited)
            m_done.notify_all(); // room in the queue again
        done.clear();
        for (Job& job : taken) {
            done.emplace_back(job.slot, transfer::KeepCopyMetadata(job.in.fd, job.out, job.source, job.inherits));
            job.in = transfer::UniqueFd();
        }
        taken.clear();
        lock.lock();
        for (const auto& [slot, result] : done)
            m_results[slot] = result;
        m_finished += done.size();
        if (m_posterWaits)
            m_done.notify_all();
    }
}

int CopyWorkerCount()
{
    if (const char* asked = std::getenv("KARVEL_COPY_WORKERS")) {
        if (std::strcmp(asked, "1") == 0 || std::strcmp(asked, "2") == 0)
            return asked[0] - '0';
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    double load[1] = {0};
    if (count < 2 || ::getloadavg(load, 1) != 1)
        return 1;
    return load[0] < count - 1 ? 2 : 1;
}

} // namespace karvel
