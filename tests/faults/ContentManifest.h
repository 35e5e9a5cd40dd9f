#pragma once

// The one check every fault case ends with: a content manifest of the sources and the
// destination taken before a run, compared with what stands there after it. Every file, link
// and folder of every item must be whole (same bytes, size, modification time, link target)
// in its source or in a bin, each item whole in one place (a move never leaves it half here,
// half there); nothing may stand in the destination that no item accounts for.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace karvel::test {

enum class NodeKind
{
    File,
    Directory,
    Symlink,
    Other,
};

struct NodeState
{
    NodeKind kind = NodeKind::Other;
    std::uint64_t hash = 0; // of the bytes, files only
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string linkTarget;
};

// Every path under root, relative to it ("a", "a/b"), links not followed, hidden names
// included. skip names one relative path whose subtree is left out ("" for none).
using Tree = std::map<std::string, NodeState>;
Tree ScanTree(const std::string& root, const std::string& skip = "");

enum class TransferMode
{
    Copy,
    Move,
};

struct CheckOptions
{
    TransferMode mode = TransferMode::Copy;
    // A killed run: a moved file may stand whole on both sides (copied, source not yet removed).
    bool interrupted = false;
    // Every visible item must have arrived whole in a bin (and, moving, left its source).
    bool allTakenIn = false;
    // A cut: an unfinished transfer may have left entries under the runner's hidden temporary
    // names (".karvel-..."), which the next run removes. Anything else must still be whole.
    bool hiddenLeftoversAllowed = false;
};

class ContentManifest final
{
public:
    // Paths as the runner gets them; a trailing "/" is optional.
    ContentManifest(std::vector<std::string> sources, std::string destination);

    // One line per breach of the invariant; empty when it holds.
    std::vector<std::string> Check(const CheckOptions& options) const;
    // Visible items (source index, name) that are not whole in any bin now.
    std::vector<std::string> ItemsNotTakenIn() const;

private:
    struct Scan;
    Scan ScanNow() const;

    std::vector<std::string> m_sources;
    std::string m_destination;
    std::vector<std::string> m_skips; // per source: the destination's path inside it, if any
    std::vector<Tree> m_before;
    Tree m_destinationBefore;
};

// The lines joined for a readable failure message ("" when there are none).
std::string Joined(const std::vector<std::string>& lines);

} // namespace karvel::test
