#pragma once

// The run's counters, shared between the run (which may be on a worker thread) and the
// statistics timers of whoever shows them. The run writes; the timers read.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace karvel {

class RunState final
{
public:
    std::atomic<std::int64_t> StartTimeMs{0}; // steady-clock milliseconds when the run began
    std::atomic<std::int32_t> ItemsProcessed{0};
    std::atomic<std::int64_t> BytesProcessed{0}; // 64-bit: a 32-bit total stops at 2 GiB
    std::atomic<std::int32_t> ItemsTotal{0};
    std::atomic<bool> StopRequested{false};   // safe to set from any thread
    std::atomic<std::int32_t> ItemsFailed{0}; // items (or sources) that did not go through

    // Owned by the files-per-second timer alone.
    std::int32_t FilesPerSecond = 0;
    std::int32_t LastItemsProcessed = 0;

    void SetCurrentItem(std::string name)
    {
        std::lock_guard lock(m_mutex);
        m_currentItem = std::move(name);
    }
    std::string CurrentItem() const
    {
        std::lock_guard lock(m_mutex);
        return m_currentItem;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_currentItem;
};

} // namespace karvel
