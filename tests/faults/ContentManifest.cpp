/*
 * Takes a snapshot of every source tree and the destination tree when constructed, then rescans
 * them and compares. ScanTree walks a directory with lstat, and StateOf records each node's kind,
 * size, nanosecond mtime, content hash or link target. ContentManifest keeps the before trees, one
 * skip path per source and the canonical roots. Check and ItemsNotTakenIn each call ScanNow for a
 * fresh view and turn every breach into a line passed through Printable. The constructor must run
 * before the transfer, because everything after it is judged against that first scan.
 */
#include "ContentManifest.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace karvel::test {

namespace {

// Keeps a lone "/" so the root stays a path; "a//" becomes "a".
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The path with links and "." resolved where it exists, so that two spellings compare equal.
std::string Canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    // realpath fails for a path that does not exist yet, so the spelling is kept with only its
    // trailing slashes removed.
    return WithoutTrailingSlash(path);
}

// O_NOFOLLOW makes open fail on a link rather than hash its target; errors throw
// std::system_error, and the descriptor is closed before a read error is rethrown.
std::uint64_t HashFile(const std::string& path)
{
    // FNV-1a over the bytes: enough to tell a partial or changed file from the original.
    std::uint64_t hash = 1469598103934665603ull;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "open " + path);
    static thread_local char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "read " + path);
        }
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    }
    ::close(fd);
    return hash;
}

// Works from lstat data, so a link describes itself. Directories and other kinds carry only size
// and mtime, and other kinds keep NodeKind::Other.
NodeState StateOf(const std::string& path, const struct stat& st)
{
    NodeState state;
    state.size = st.st_size;
    // Example: 2 s and 5 ns give 2000000005.
    state.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
        state.kind = NodeKind::File;
        state.hash = HashFile(path);
    } else if (S_ISDIR(st.st_mode)) {
        state.kind = NodeKind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
        state.kind = NodeKind::Symlink;
        // The buffer is one byte longer than lstat's size; readlink writes no terminator, so only
        // the returned length is kept, and a failed read gives an empty target.
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        state.linkTarget = target.substr(0, length < 0 ? 0 : static_cast<std::size_t>(length));
    }
    return state;
}

// Depth first, with keys relative to root. A directory that cannot be opened adds nothing, and
// skip matches one exact relative path, so only that subtree is left out.
void ScanInto(const std::string& root, const std::string& relative, const std::string& skip, Tree& tree)
{
    DIR* dir = ::opendir((root + "/" + relative).c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = relative.empty() ? name : relative + "/" + name;
        if (child == skip)
            continue;
        const std::string path = root + "/" + child;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue; // vanished while we looked: it is simply not there
        tree[child] = StateOf(path, st);
        // A directory is recorded before its children are read, so an item's own node is present
        // even when it is empty.
        if (S_ISDIR(st.st_mode))
            ScanInto(root, child, skip, tree);
    }
    ::closedir(dir);
}

// Directories and other kinds match on kind alone, so a folder whose mtime changed because its
// entries changed still counts as the same.
bool Same(const NodeState& a, const NodeState& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case NodeKind::File:
        return a.size == b.size && a.hash == b.hash && a.mtimeNs == b.mtimeNs;
    case NodeKind::Symlink:
        return a.linkTarget == b.linkTarget;
    default:
        return true;
    }
}

bool Holds(const Tree& tree, const std::string& path, const NodeState& state)
{
    const auto found = tree.find(path);
    return found != tree.end() && Same(found->second, state);
}

// With no slash, find returns npos and the whole name comes back; "a/b/c" gives "a".
std::string TopName(const std::string& relative)
{
    return relative.substr(0, relative.find('/'));
}

// Names may hold newlines and bytes that are not text: show them escaped.
std::string Printable(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Whether item and every node below it, as before holds them, stand whole in where under prefix.
bool ItemWholeIn(const Tree& before, const std::string& item, const Tree& where, const std::string& prefix)
{
    // at() throws if item is not a key of before; callers pass only keys of before.
    if (!Holds(where, prefix + item, before.at(item)))
        return false;
    const std::string below = item + "/";
    // The map is sorted, so the descendants of "a" form one run starting at "a/". "a.txt" sorts
    // before it because '.' is below '/', and "a0" ends the run.
    for (auto it = before.lower_bound(below); it != before.end() && it->first.compare(0, below.size(), below) == 0;
         ++it)
        if (!Holds(where, prefix + it->first, it->second))
            return false;
    return true;
}

} // namespace

Tree ScanTree(const std::string& root, const std::string& skip)
{
    Tree tree;
    ScanInto(WithoutTrailingSlash(root), "", skip, tree);
    return tree;
}

// sources runs parallel to m_sources. bins lists every top-level directory of the destination now,
// including those that were already there.
struct ContentManifest::Scan
{
    std::vector<Tree> sources;
    Tree destination;
    std::vector<std::string> bins;
};

// Both scans happen here, so the object has to be built while the sources and destination are
// still untouched.
ContentManifest::ContentManifest(std::vector<std::string> sources, std::string destination)
    : m_destination(Canonical(destination))
{
    for (const std::string& source : sources) {
        m_sources.push_back(Canonical(source));
        const std::string& root = m_sources.back();
        // A destination inside a source is the run's own output, not one of the items.
        std::string skip;
        // The extra "/" in the compare stops "/t/src2" counting as inside "/t/src"; "/t/src/out"
        // gives skip "out".
        if (m_destination.size() > root.size() && m_destination.compare(0, root.size() + 1, root + "/") == 0)
            skip = m_destination.substr(root.size() + 1);
        m_skips.push_back(skip);
        m_before.push_back(ScanTree(root, skip));
    }
    // The destination is scanned whole, with no skip.
    m_destinationBefore = ScanTree(m_destination);
}

ContentManifest::Scan ContentManifest::ScanNow() const
{
    Scan scan;
    for (std::size_t s = 0; s < m_sources.size(); ++s)
        scan.sources.push_back(ScanTree(m_sources[s], m_skips[s]));
    scan.destination = ScanTree(m_destination);
    for (const auto& [path, state] : scan.destination)
        if (path.find('/') == std::string::npos && state.kind == NodeKind::Directory)
            scan.bins.push_back(path);
    return scan;
}

// Matches a name at the start of the path or at the start of any later component.
static bool IsHiddenLeftover(const std::string& relative)
{
    return relative.compare(0, 8, ".karvel-") == 0 || relative.find("/.karvel-") != std::string::npos;
}

// Runs four passes over one fresh scan: per-node survival, whole items, unexplained destination
// entries, and lost prior destination content. allTakenIn adds more.
std::vector<std::string> ContentManifest::Check(const CheckOptions& options) const
{
    Scan now = ScanNow();
    if (options.hiddenLeftoversAllowed)
        std::erase_if(now.destination, [](const auto& entry) { return IsHiddenLeftover(entry.first); });
    std::vector<std::string> violations;
    const auto report = [&](const std::string& what, const std::string& path) {
        violations.push_back(what + ": " + Printable(path));
    };

    // Every node of every item: whole in its source or in a bin.
    for (std::size_t s = 0; s < m_sources.size(); ++s) {
        const Tree& after = now.sources[s];
        for (const auto& [relative, state] : m_before[s]) {
            const std::string where = m_sources[s] + "/" + relative;
            const bool inSource = Holds(after, relative, state);
            // A directory whose contents changed is not reported here; its children are checked
            // one by one.
            if (!inSource && after.count(relative) && state.kind != NodeKind::Directory)
                report("changed in its source", where);
            // A top-level hidden item is never expected in a bin; it only has to stay untouched
            // where it was.
            if (TopName(relative)[0] == '.') {
                if (!inSource)
                    report("hidden entry touched", where);
                continue;
            }
            // newInBin tells a copy this run made apart from a matching node that already stood in
            // the bin.
            bool newInBin = false, inBin = false;
            for (const std::string& bin : now.bins) {
                const std::string target = bin + "/" + relative;
                if (Holds(now.destination, target, state)) {
                    inBin = true;
                    newInBin = newInBin || !Holds(m_destinationBefore, target, state);
                }
            }
            if (!inSource && !inBin)
                report("lost (whole neither in its source nor in a bin)", where);
            if (options.mode == TransferMode::Move && !options.interrupted && inSource && newInBin &&
                state.kind != NodeKind::Directory)
                report("moved yet still in its source", where);
        }
        // Nothing new may appear in a source (a source that is the destination holds the bins).
        const bool isDestination = m_sources[s] == m_destination;
        for (const auto& [relative, state] : after) {
            if (m_before[s].count(relative))
                continue;
            if (isDestination && now.destination.count(TopName(relative)) &&
                now.destination.at(TopName(relative)).kind == NodeKind::Directory)
                continue;
            report("new entry in a source", m_sources[s] + "/" + relative);
        }
    }

    // Each item stands whole in one place. Only a move merging into a folder the bin held
    // before may split it: what could not be placed there stays in the source.
    for (std::size_t s = 0; s < m_sources.size(); ++s) {
        // Only visible top-level items that are no longer whole in their source reach the bin
        // search.
        for (const auto& [item, state] : m_before[s]) {
            if (item.find('/') != std::string::npos || item[0] == '.' ||
                ItemWholeIn(m_before[s], item, now.sources[s], ""))
                continue;
            bool whole = false, merged = false;
            for (const std::string& bin : now.bins) {
                whole = whole || ItemWholeIn(m_before[s], item, now.destination, bin + "/");
                const auto there = m_destinationBefore.find(bin + "/" + item);
                // A directory with the item's name in a bin before the run lets a move merge into
                // it, so a split is tolerated.
                merged = merged || (there != m_destinationBefore.end() && there->second.kind == NodeKind::Directory);
            }
            if (!whole && !merged)
                report("split between its source and a bin", m_sources[s] + "/" + item);
        }
    }

    // Everything in the destination is a bin, an item's whole node, or what stood there before.
    for (const auto& [path, state] : now.destination) {
        // Unchanged earlier content passes. A new top-level directory is a bin, and a deeper node
        // must equal a source node at its bin-relative path; "Docs/a/b.txt" is looked up as
        // "a/b.txt".
        if (Holds(m_destinationBefore, path, state))
            continue;
        const std::size_t slash = path.find('/');
        if (slash == std::string::npos) {
            if (state.kind != NodeKind::Directory)
                report("stray entry in the destination", m_destination + "/" + path);
            continue;
        }
        const std::string relative = path.substr(slash + 1);
        bool accounted = false;
        for (const Tree& before : m_before)
            accounted = accounted || Holds(before, relative, state);
        if (!accounted)
            report("partial or stray entry in a bin", m_destination + "/" + path);
    }

    // What stood in the destination stays, except a file a copy replaced and an emptied bin.
    // Where a source is the destination, its items were checked above as items.
    for (const auto& [path, state] : m_destinationBefore) {
        // Paths that belong to a source which is also the destination were already checked as
        // items.
        if (Holds(now.destination, path, state))
            continue;
        bool item = false;
        for (std::size_t s = 0; s < m_sources.size(); ++s)
            item = item || (m_sources[s] == m_destination && m_before[s].count(path));
        if (item)
            continue;
        const std::size_t slash = path.find('/');
        if (slash == std::string::npos && state.kind == NodeKind::Directory)
            continue; // the cleanup removes bins left empty
        // Under copy, a changed earlier file is accepted only when its new state equals a source
        // node at the same bin-relative path.
        if (options.mode == TransferMode::Copy && slash != std::string::npos && now.destination.count(path)) {
            const NodeState& replacement = now.destination.at(path);
            bool byCopy = false;
            for (const Tree& before : m_before)
                byCopy = byCopy || Holds(before, path.substr(slash + 1), replacement);
            if (byCopy)
                continue;
        }
        report("destination content lost or changed", m_destination + "/" + path);
    }

    // ItemsNotTakenIn scans again, so this check sees the trees slightly later than now does.
    if (options.allTakenIn) {
        for (const std::string& name : ItemsNotTakenIn())
            report("not taken in", name);
        // When moving, any top-level visible item still present by name is reported, whatever its
        // contents.
        if (options.mode == TransferMode::Move)
            for (std::size_t s = 0; s < m_sources.size(); ++s)
                for (const auto& [relative, state] : now.sources[s])
                    if (relative.find('/') == std::string::npos && relative[0] != '.' && m_before[s].count(relative))
                        report("moved item still in its source", m_sources[s] + "/" + relative);
    }
    return violations;
}

// Each name is pushed without its source, so the same name from two sources appears twice.
std::vector<std::string> ContentManifest::ItemsNotTakenIn() const
{
    const Scan now = ScanNow();
    std::vector<std::string> names;
    for (std::size_t s = 0; s < m_sources.size(); ++s) {
        for (const auto& [relative, state] : m_before[s]) {
            if (relative.find('/') != std::string::npos || relative[0] == '.')
                continue;
            // Taken in: one bin holds the item and every node below it, whole.
            bool whole = false;
            for (const std::string& bin : now.bins)
                whole = whole || ItemWholeIn(m_before[s], relative, now.destination, bin + "/");
            if (!whole)
                names.push_back(relative);
        }
    }
    return names;
}

// Every line ends with a newline, and an empty list gives "".
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace karvel::test
