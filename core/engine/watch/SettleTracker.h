#pragma once

// Which items in the watched sources have settled: seen, then unchanged over the settle time,
// no unfinished download, and no writer known to hold them. Items that failed or were left
// wait until they change. Every entry leaves once taken, gone or forgotten, so memory follows
// what is pending, not what was sorted over time; and with nothing pending there is no
// deadline to wake for.

#include "core/engine/watch/ItemSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace karvel::watch {

class SettleTracker final
{
public:
    // The open folder of a source, or -1 while it is gone.
    using SourceFolder = std::function<int(std::size_t source)>;

    struct Due
    {
        std::size_t source = 0;
        std::string name;
        ItemSnapshot snapshot; // as it stood over the settle time: for Failed()
    };

    SettleTracker(std::int64_t settleMs, SourceFolder sourceFolder);

    // An event or a listing saw name directly inside source. Hidden names are passed by; an
    // item that failed is passed by while it stays as it failed; one already waiting keeps its
    // deadline unless it changed.
    void Seen(std::size_t source, const std::string& name, std::int64_t nowMs);

    // The items settled by nowMs, in the order they became due; they are no longer tracked.
    // Items whose deadline passed are looked at again: changed ones, and ones a writer still
    // holds open, wait another settle time; gone ones and unfinished downloads leave (a
    // download's rename to its final name is seen anew).
    std::vector<Due> TakeDue(std::int64_t nowMs);

    // The earliest deadline, for the wait on events; nullopt when nothing is pending.
    std::optional<std::int64_t> NextDeadlineMs() const;

    // The item failed or was left: it is not taken again until it changes from snapshot.
    // True when the failure is news (the item was not remembered as failing like this): log it.
    bool Failed(std::size_t source, const std::string& name, const ItemSnapshot& snapshot);

    // Drops all that is known about the item (sorted, say, or its source replaced).
    void Forget(std::size_t source, const std::string& name);

    // Drops what is known about source's items for which stillThere says no.
    void Prune(std::size_t source, const std::function<bool(const std::string& name)>& stillThere);

    std::size_t PendingCount() const { return m_pending.size(); }
    std::size_t FailedCount() const { return m_failed.size(); }

private:
    using Key = std::pair<std::size_t, std::string>;
    struct Pending
    {
        ItemSnapshot snapshot;
        std::int64_t deadlineMs = 0;
    };

    enum class Look
    {
        Take,
        Wait,  // changed, or a writer holds it: another settle time
        Leave, // gone, or an unfinished download
    };

    // Looks again at a pending item whose deadline passed; a change goes into snapshot.
    static Look LookAgain(int folder, const std::string& name, ItemSnapshot& snapshot);
    void Wait(const Key& key, Pending& pending, std::int64_t deadlineMs);
    void Drop(const Key& key);

    std::int64_t m_settleMs;
    SourceFolder m_sourceFolder;
    std::map<Key, Pending> m_pending;
    std::set<std::pair<std::int64_t, Key>> m_deadlines; // each pending item's, earliest first
    std::map<Key, ItemSnapshot> m_failed;
};

} // namespace karvel::watch
