#include "core/engine/watch/WatchRun.h"

#include "core/engine/RunLog.h"
#include "core/engine/SourceEntries.h"
#include "core/engine/SteadyTime.h"
#include "core/engine/Transfers.h"
#include "core/engine/journal/RunJournal.h"
#include "core/engine/transfer/SafeNames.h"
#include "core/engine/watch/CopiedItems.h"
#include "core/engine/watch/SettleTracker.h"
#include "core/engine/watch/SourceWatch.h"
#include "core/engine/watch/WriterProbe.h"
#include "core/system/TestPause.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::watch {
namespace {

// Items taken in one batch at most: a burst of arrivals is on the disk piece by piece.
constexpr std::size_t kBatchItems = 1000;

// The facts a copy is remembered by, as the snapshot it settled with holds them.
struct stat StatusOf(const ItemSnapshot& snapshot)
{
    struct stat st
    {
    };
    st.st_dev = snapshot.device;
    st.st_ino = snapshot.inode;
    st.st_mode = snapshot.type;
    st.st_size = static_cast<off_t>(snapshot.size);
    st.st_mtim.tv_sec = static_cast<time_t>(snapshot.modified.sec);
    st.st_mtim.tv_nsec = static_cast<long>(snapshot.modified.nsec);
    return st;
}

std::string Seconds(std::int64_t ms)
{
    const std::int64_t seconds = ms / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

class Watcher final
{
public:
    Watcher(RunView& view, RunState& state, const WatchOptions& options)
        : m_state(state), m_options(options), m_session(view, state),
          m_tracker(options.settleMs, [this](std::size_t source) { return WatchedFd(source); })
    {
    }

    RunOutcome Run(const SieveJob& job);

private:
    enum class Standing
    {
        Heard,    // inotify tells of its items
        Polled,   // listed again at intervals
        Gone,     // removed, moved away or unmounted: looked for at intervals
        Replaced, // another folder stands at its path: never followed
    };
    struct Source
    {
        Standing standing = Standing::Heard;
        std::int64_t nextLookMs = 0;
    };

    int SourceFd(std::size_t source) const
    {
        const auto& held = m_session.Folders().sources[source];
        return held ? held->fd.fd : -1;
    }
    // The source's folder while it is watched: -1 while it is gone or after it was replaced, so
    // that nothing pending in it is taken from where it went.
    int WatchedFd(std::size_t source) const
    {
        if (source < m_sources.size() &&
            (m_sources[source].standing == Standing::Gone || m_sources[source].standing == Standing::Replaced))
            return -1;
        return SourceFd(source);
    }
    const std::string& SourcePath(std::size_t source) const { return m_session.Job().Sources[source]; }
    void SetWatch(std::size_t source, std::int64_t now);
    void ListSource(std::size_t source, std::int64_t now);
    void Consider(std::size_t source, const std::string& name, std::int64_t now);
    void Hear(const SourceWatch::Heard& heard, std::int64_t now);
    void LookAgain(std::int64_t now);
    void TakeSettled(std::int64_t now);
    void SieveBatch(std::size_t source, const std::vector<SettleTracker::Due>& due);
    // The held folder still stands at its path, the very folder it was.
    bool StillThere(const transfer::HeldFolderPtr& held, const std::string& path) const;
    bool DestinationThere(std::int64_t now);
    int TimeoutMs(std::int64_t now) const;
    void Log(const std::string& line) { m_session.Log(line); }

    RunState& m_state;
    WatchOptions m_options;
    SieveSession m_session;
    SourceWatch m_watch;
    SettleTracker m_tracker;
    std::optional<CopiedItems> m_copied; // copy mode: what was copied, and as what
    std::vector<Source> m_sources;
    bool m_destinationGone = false;
    std::int64_t m_destinationLookMs = 0;
};

RunOutcome Watcher::Run(const SieveJob& job)
{
    IgnoreLeaseSignals();
    SessionStart start;
    start.binsWhenNeeded = true;
    start.watch = true;
    if (!job.MoveItems) {
        m_copied.emplace(job, journal::JournalFolder());
        start.earlierCopy = [this](std::size_t source, const std::string& name, const struct stat& there) {
            return m_copied->IsEarlierCopy(source, name, there);
        };
    }
    m_session.Begin(job, start);
    const std::int64_t now = SteadyNowMilliseconds();
    if (m_watch.Error() != 0)
        Log("Watching is not possible (" + ApiErrorText(m_watch.Error()) + "): the sources are listed again every " +
            Seconds(m_options.lookAgainMs) + ".");
    m_state.ItemsTotal = 0; // counted batch by batch
    m_sources.resize(m_session.Job().Sources.size());
    // The watches first, then the listing: nothing that arrives meanwhile is missed. A source
    // moved away before its watch was set is gone as one moved later.
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        SetWatch(i, now);
        if (m_sources[i].standing != Standing::Gone && !StillThere(m_session.Folders().sources[i], SourcePath(i))) {
            SourceWatch::Heard gone;
            gone.gone.push_back(i);
            Hear(gone, now);
        }
    }
    for (std::size_t i = 0; i < m_sources.size(); ++i)
        ListSource(i, now);
    Log("Watching for new items: each is taken once it has not changed for " + Seconds(m_options.settleMs) + ".");
    PauseForTest("watching");
    while (!m_state.StopRequested && !m_session.Stopped()) {
        TakeSettled(SteadyNowMilliseconds());
        if (m_state.StopRequested || m_session.Stopped())
            break;
        const SourceWatch::Heard heard = m_watch.Wait(TimeoutMs(SteadyNowMilliseconds()));
        Hear(heard, SteadyNowMilliseconds());
        LookAgain(SteadyNowMilliseconds());
    }
    if (m_copied)
        m_copied->Save();
    Log("Watching stopped.");
    RunOutcome outcome = m_session.End();
    outcome.stopped = true; // a watch ends only when it is stopped
    return outcome;
}

void Watcher::SetWatch(std::size_t source, std::int64_t now)
{
    Source& watched = m_sources[source];
    const int fd = SourceFd(source);
    if (fd < 0) { // said by the run's start: looked for again later
        watched.standing = Standing::Gone;
        watched.nextLookMs = now + m_options.lookAgainMs;
        return;
    }
    int error = 0;
    switch (m_watch.Add(source, fd, error)) {
    case SourceWatch::Kind::Notified:
        watched.standing = Standing::Heard;
        return;
    case SourceWatch::Kind::Polled:
        Log(SourcePath(source) +
            " is on a network or FUSE file system, where new items are not always told: it is "
            "listed again every " +
            Seconds(m_options.lookAgainMs) + ".");
        break;
    case SourceWatch::Kind::Failed:
        Log(SourcePath(source) + " cannot be watched (" + ApiErrorText(error) + "): it is listed again every " +
            Seconds(m_options.lookAgainMs) + ".");
        break;
    }
    watched.standing = Standing::Polled;
    watched.nextLookMs = now + m_options.lookAgainMs;
}

void Watcher::ListSource(std::size_t source, std::int64_t now)
{
    const int fd = SourceFd(source);
    if (fd < 0 || m_sources[source].standing == Standing::Gone || m_sources[source].standing == Standing::Replaced)
        return;
    std::set<std::string> present;
    ForEachSourceEntry(fd, [&](const DirEntry& entry) {
        Consider(source, entry.name, now);
        if (m_copied)
            present.insert(entry.name);
        return true;
    });
    if (m_copied)
        m_copied->ForgetAllBut(source, present); // what it remembers stays no larger than the source
    m_tracker.Prune(source, [&](const std::string& name) {
        struct stat st;
        return ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    });
}

void Watcher::Consider(std::size_t source, const std::string& name, std::int64_t now)
{
    if (name.empty() || name[0] == '.')
        return; // hidden, as in a run (our own staging names among them)
    if (m_copied) {
        struct stat st;
        if (::fstatat(SourceFd(source), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            m_copied->Unchanged(source, name, st))
            return; // copied already, and the same since
    }
    m_tracker.Seen(source, name, now);
}

void Watcher::Hear(const SourceWatch::Heard& heard, std::int64_t now)
{
    for (const auto& [source, name] : heard.left) {
        m_tracker.Forget(source, name);
        if (m_copied)
            m_copied->Forget(source, name);
    }
    for (const auto& [source, name] : heard.names) {
        if (m_sources[source].standing == Standing::Heard)
            Consider(source, name, now);
    }
    for (const std::size_t source : heard.gone) {
        if (m_sources[source].standing == Standing::Gone)
            continue;
        m_watch.Remove(source);
        m_sources[source] = {Standing::Gone, now + m_options.lookAgainMs};
        Log(SourcePath(source) + " is gone: it is looked for every " + Seconds(m_options.lookAgainMs) +
            " until it is back.");
    }
    if (heard.overflow) {
        Log("More items arrived at once than could be told one by one: the sources are listed again.");
        for (std::size_t i = 0; i < m_sources.size(); ++i)
            ListSource(i, now);
    }
}

bool Watcher::StillThere(const transfer::HeldFolderPtr& held, const std::string& path) const
{
    struct stat st;
    if (!held || ::fstat(held->fd.fd, &st) != 0 || st.st_nlink == 0)
        return false;
    struct stat at;
    return ::stat(path.c_str(), &at) == 0 && S_ISDIR(at.st_mode) && at.st_dev == st.st_dev && at.st_ino == st.st_ino;
}

void Watcher::LookAgain(std::int64_t now)
{
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        Source& watched = m_sources[i];
        if ((watched.standing != Standing::Polled && watched.standing != Standing::Gone) || now < watched.nextLookMs)
            continue;
        watched.nextLookMs = now + m_options.lookAgainMs;
        if (watched.standing == Standing::Polled) {
            ListSource(i, now);
            continue;
        }
        const auto& held = m_session.Folders().sources[i];
        if (StillThere(held, SourcePath(i))) {
            Log(SourcePath(i) + " is back: it is watched again.");
            SetWatch(i, now);
            ListSource(i, now);
            continue;
        }
        struct stat at;
        if (held && ::stat(SourcePath(i).c_str(), &at) == 0) {
            // Another folder (or anything else) took its path: not the source the run was given.
            watched.standing = Standing::Replaced;
            Log(SourcePath(i) + " was replaced by something else: it is not watched any more.");
        }
    }
}

bool Watcher::DestinationThere(std::int64_t now)
{
    if (m_destinationGone && now < m_destinationLookMs)
        return false;
    const bool there = StillThere(m_session.Folders().destination, m_session.Job().Destination);
    if (there && m_destinationGone)
        Log("The destination " + m_session.Job().Destination + " is back: items are taken again.");
    else if (!there && !m_destinationGone)
        Log("The destination " + m_session.Job().Destination + " is gone: it is looked for every " +
            Seconds(m_options.lookAgainMs) + " until it is back.");
    m_destinationGone = !there;
    if (!there)
        m_destinationLookMs = now + m_options.lookAgainMs;
    return there;
}

void Watcher::TakeSettled(std::int64_t now)
{
    const auto next = m_tracker.NextDeadlineMs();
    if (!next || *next > now || !DestinationThere(now))
        return;
    std::vector<SettleTracker::Due> due = m_tracker.TakeDue(now);
    // Source by source, in the order they settled, a bounded batch at a time.
    std::stable_sort(due.begin(), due.end(),
                     [](const SettleTracker::Due& a, const SettleTracker::Due& b) { return a.source < b.source; });
    for (std::size_t at = 0; at < due.size() && !m_state.StopRequested && !m_session.Stopped();) {
        std::size_t end = at;
        while (end < due.size() && due[end].source == due[at].source && end - at < kBatchItems)
            ++end;
        SieveBatch(due[at].source,
                   {due.begin() + static_cast<std::ptrdiff_t>(at), due.begin() + static_cast<std::ptrdiff_t>(end)});
        at = end;
    }
    // Once for all the batches of a round: the whole state is written each time. A cut before
    // it only makes the next watch meet its own copies by the clash rule.
    if (m_copied)
        m_copied->Save();
    // A stop amid them: those not begun are taken by the next watch.
}

void Watcher::SieveBatch(std::size_t source, const std::vector<SettleTracker::Due>& due)
{
    if (m_sources[source].standing == Standing::Gone || m_sources[source].standing == Standing::Replaced)
        return;
    std::vector<DirEntry> entries;
    entries.reserve(due.size());
    for (const auto& item : due)
        entries.push_back({item.name, S_ISDIR(item.snapshot.type) ? EntryKind::Directory : EntryKind::File});
    m_state.ItemsTotal = m_state.ItemsTotal + static_cast<std::int32_t>(entries.size());
    const std::vector<ItemResult> results = m_session.Sieve(source, entries);
    for (std::size_t i = 0; i < due.size(); ++i) {
        const auto& item = due[i];
        switch (results[i]) {
        case ItemResult::Taken:
            if (m_copied)
                m_copied->Remember(source, item.name, StatusOf(item.snapshot));
            break;
        case ItemResult::Failed:
        case ItemResult::Left:
            m_tracker.Failed(source, item.name, item.snapshot); // again only once it changes
            break;
        case ItemResult::Passed:
        case ItemResult::Abandoned:
            break;
        }
    }
}

int Watcher::TimeoutMs(std::int64_t now) const
{
    std::int64_t wake = std::numeric_limits<std::int64_t>::max();
    if (const auto next = m_tracker.NextDeadlineMs())
        wake = std::max(*next, m_destinationGone ? m_destinationLookMs : *next);
    for (const Source& watched : m_sources)
        if (watched.standing == Standing::Polled || watched.standing == Standing::Gone)
            wake = std::min(wake, watched.nextLookMs);
    if (wake == std::numeric_limits<std::int64_t>::max())
        return -1; // nothing to wait for but what arrives
    return static_cast<int>(std::clamp<std::int64_t>(wake - now, 0, std::numeric_limits<int>::max()));
}

} // namespace

RunOutcome RunWatch(RunView& view, RunState& state, const SieveJob& job, const WatchOptions& options)
{
    return Watcher(view, state, options).Run(job);
}

} // namespace karvel::watch
