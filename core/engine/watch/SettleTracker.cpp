/*
 * Holds the items a watch has seen until they stop changing. Seen takes a snapshot and sets a
 * deadline settleMs ahead, and moves the deadline whenever the snapshot differs. TakeDue looks
 * again at each item whose deadline has passed and hands out those that are unchanged, not an
 * unfinished download and not open for writing. m_pending and the deadline-ordered m_deadlines
 * must hold the same keys, which Wait and Drop keep in step. m_failed keeps the snapshot an item
 * had when it failed, so it is skipped until it changes.
 */
#include "core/engine/watch/SettleTracker.h"

#include "core/engine/watch/UnfinishedDownloads.h"
#include "core/engine/watch/WriterProbe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace karvel::watch {

SettleTracker::SettleTracker(std::int64_t settleMs, SourceFolder sourceFolder)
    : m_settleMs(settleMs), m_sourceFolder(std::move(sourceFolder))
{
}

void SettleTracker::Seen(std::size_t source, const std::string& name, std::int64_t nowMs)
{
    if (name.empty() || name[0] == '.')
        return;
    // A negative descriptor means the source is not open right now, and the item is not tracked.
    const int folder = m_sourceFolder(source);
    if (folder < 0)
        return;
    Key key{source, name};
    const ItemSnapshot now = TakeSnapshot(folder, name);
    // Only a missing item is skipped; other errors such as EAGAIN are tracked and wait their turn.
    if (now.error == ENOENT)
        return;
    if (const auto failed = m_failed.find(key); failed != m_failed.end() && failed->second == now)
        return;
    const auto [at, added] = m_pending.try_emplace(std::move(key));
    // Only an unchanged snapshot taken without error keeps its deadline; EAGAIN seen twice pushes
    // the deadline back each time.
    if (!added && at->second.snapshot == now && now.Ok())
        return; // seen again unchanged: its deadline stands
    at->second.snapshot = now;
    Wait(at->first, at->second, nowMs + m_settleMs);
}

void SettleTracker::Wait(const Key& key, Pending& pending, std::int64_t deadlineMs)
{
    // The old pair is found by its old deadline; for a new entry there is no such pair and the
    // erase removes nothing.
    m_deadlines.erase({pending.deadlineMs, key});
    pending.deadlineMs = deadlineMs;
    m_deadlines.emplace(deadlineMs, key);
}

void SettleTracker::Drop(const Key& key)
{
    const auto at = m_pending.find(key);
    if (at == m_pending.end())
        return;
    m_deadlines.erase({at->second.deadlineMs, key});
    m_pending.erase(at);
}

std::vector<SettleTracker::Due> SettleTracker::TakeDue(std::int64_t nowMs)
{
    std::vector<Due> due;
    // Keys are collected first, because Wait and Drop change m_deadlines, which would break the
    // loop that walks it.
    std::vector<Key> passed;
    for (auto at = m_deadlines.begin(); at != m_deadlines.end() && at->first <= nowMs; ++at)
        passed.push_back(at->second);
    for (const Key& key : passed) {
        // at cannot throw, since every key in m_deadlines also has an entry in m_pending.
        Pending& pending = m_pending.at(key);
        const int folder = m_sourceFolder(key.first);
        // A source gone meanwhile is listed again when it is back.
        switch (folder < 0 ? Look::Leave : LookAgain(folder, key.second, pending.snapshot)) {
        case Look::Take:
            due.push_back({key.first, key.second, pending.snapshot});
            Drop(key);
            break;
        case Look::Wait:
            Wait(key, pending, nowMs + m_settleMs);
            break;
        case Look::Leave:
            Drop(key);
            break;
        }
    }
    return due;
}

SettleTracker::Look SettleTracker::LookAgain(int folder, const std::string& name, ItemSnapshot& snapshot)
{
    const ItemSnapshot now = TakeSnapshot(folder, name);
    if (now.error == ENOENT)
        return Look::Leave;
    // The stored snapshot is updated so that the next look compares against the latest state.
    if (!now.Ok() || now != snapshot) {
        snapshot = now;
        return Look::Wait;
    }
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || IsUnfinishedDownload(folder, name, st))
        return Look::Leave; // a finished download is seen anew under its final name
    // An item that is unchanged but still open for writing waits another full period.
    if (ProbeWriters(folder, name, st) == OpenForWriting::Yes)
        return Look::Wait;
    return Look::Take;
}

std::optional<std::int64_t> SettleTracker::NextDeadlineMs() const
{
    if (m_deadlines.empty())
        return std::nullopt;
    return m_deadlines.begin()->first;
}

bool SettleTracker::Failed(std::size_t source, const std::string& name, const ItemSnapshot& snapshot)
{
    Key key{source, name};
    // The pending entry is dropped only when it matches the snapshot that failed.
    if (const auto pending = m_pending.find(key); pending != m_pending.end() && pending->second.snapshot == snapshot)
        Drop(key); // seen again as it failed; a change since is still tried
    const auto [at, added] = m_failed.try_emplace(std::move(key), snapshot);
    if (added)
        return true;
    // True for a first failure or a changed snapshot; a repeat failure in the same state returns
    // false.
    const bool news = at->second != snapshot;
    at->second = snapshot;
    return news;
}

void SettleTracker::Forget(std::size_t source, const std::string& name)
{
    const Key key{source, name};
    Drop(key);
    m_failed.erase(key);
}

void SettleTracker::Prune(std::size_t source, const std::function<bool(const std::string& name)>& stillThere)
{
    // Keys are gathered before Forget runs, because Forget erases from both maps.
    std::vector<Key> gone;
    const auto collect = [&](const Key& key) {
        if (key.first == source && !stillThere(key.second))
            gone.push_back(key);
    };
    for (const auto& [key, pending] : m_pending)
        collect(key);
    for (const auto& [key, snapshot] : m_failed)
        collect(key);
    for (const Key& key : gone)
        Forget(key.first, key.second);
}

} // namespace karvel::watch
