#include "core/engine/transfer/NameTaken.h"

#include "core/engine/transfer/SameEntry.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <strings.h>

namespace karvel::transfer {
namespace {

// The user's choice where something else stands at the name.
NameDecision ByChoice(NameClash clash, bool move, bool folder, const Place& to, const struct stat& there)
{
    switch (clash) {
    case NameClash::KeepBoth:
        return {NameStep::KeepBoth};
    case NameClash::Leave:
        return {NameStep::Leave};
    case NameClash::Replace:
        if (const int refused = MayReplace(to))
            return {NameStep::Refuse, refused};
        return {NameStep::KeepAside};
    case NameClash::AsBefore:
        break;
    }
    // As before: a copied file replaces a file (the old one kept); anything else is refused.
    if (move || folder)
        return {NameStep::Refuse, EEXIST};
    if (S_ISDIR(there.st_mode))
        return {NameStep::Refuse, EISDIR};
    if (const int refused = MayReplace(to))
        return {NameStep::Refuse, refused};
    return {NameStep::KeepAside};
}

// An earlier item of this run claimed the name and still waits for its flush: what can be
// told without it on the disk, or Settle.
NameDecision ByPendingClaim(const NameQuestion& question)
{
    const bool claimFolder = question.claim == Claim::Folder;
    if (question.folder && claimFolder)
        return {NameStep::Settle}; // merges into it
    switch (question.clash) {
    case NameClash::AsBefore:
        if (!question.move && !question.folder && question.claim == Claim::CopiedFile)
            return {NameStep::ReplaceOwn};
        if (!question.move && !question.folder && claimFolder)
            return {NameStep::Refuse, EISDIR};
        return {NameStep::Refuse, EEXIST};
    case NameClash::Leave:
        return {NameStep::Leave};
    case NameClash::KeepBoth:
        // A file meeting a file may be the same file: found in place once it is there.
        if (question.folder || claimFolder)
            return {NameStep::KeepBoth};
        return {NameStep::Settle};
    case NameClash::Replace:
        if (!question.move && !question.folder && question.claim == Claim::CopiedFile)
            return {NameStep::ReplaceOwn};
        return {NameStep::Settle};
    }
    return {NameStep::Settle};
}

} // namespace

NameDecision DecideName(const Place& from, const Place& to, const NameQuestion& question)
{
    if (question.claim != Claim::None && question.claimPending)
        return ByPendingClaim(question);
    if (!question.there)
        return {NameStep::Put};
    const struct stat& there = *question.there;
    if (question.folder && S_ISDIR(there.st_mode))
        return {NameStep::Merge};
    if (!question.folder && S_ISREG(there.st_mode) && HoldsSameEntry(from, to))
        return {NameStep::FoundInPlace};
    // The item changed since the watch copied it: the new copy takes the old one's place,
    // which is kept in the Trash, whatever the choice for other items.
    if (question.ownEarlierCopy && !question.move && !question.folder && S_ISREG(there.st_mode))
        return {NameStep::KeepAside};
    // A file this run copied there a moment ago (two sources, one name) is simply replaced
    // when the choice is to replace: its own source still holds it.
    const bool replacing = question.clash == NameClash::AsBefore || question.clash == NameClash::Replace;
    if (replacing && !question.move && !question.folder && question.claim == Claim::CopiedFile &&
        S_ISREG(there.st_mode))
        return {NameStep::ReplaceOwn};
    return ByChoice(question.clash, question.move, question.folder, to, there);
}

namespace {

// ".tar.gz" and its kind stay whole; otherwise only the last extension is kept apart. A name
// that is all extension (".bashrc") has none.
std::size_t ExtensionAt(const std::string& name, bool folder)
{
    if (folder)
        return name.size();
    static constexpr std::array<std::string_view, 4> kDouble{".tar.gz", ".tar.xz", ".tar.bz2", ".tar.zst"};
    for (const std::string_view twoPart : kDouble)
        if (name.size() > twoPart.size() &&
            ::strncasecmp(name.c_str() + name.size() - twoPart.size(), twoPart.data(), twoPart.size()) == 0)
            return name.size() - twoPart.size();
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

// The longest start of text within bytes, cut between UTF-8 characters.
std::string CutAtCharacter(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

} // namespace

std::string KeepBothName(const std::string& name, int n, bool folder)
{
    constexpr std::size_t kNameMax = 255;
    const std::string counter = " (" + std::to_string(n) + ")";
    std::size_t at = ExtensionAt(name, folder);
    if (name.size() - at + counter.size() >= kNameMax)
        at = name.size(); // an extension that leaves no room is part of the stem
    const std::string extension = name.substr(at);
    const std::string stem = CutAtCharacter(name.substr(0, at), kNameMax - counter.size() - extension.size());
    return stem + counter + extension;
}

std::string FreeName(const Place& to, bool folder, const std::function<bool(const std::string&)>& taken, int& error)
{
    constexpr int kTries = 10000;
    for (int n = 2; n < kTries; ++n) {
        const std::string name = KeepBothName(to.name, n, folder);
        if (taken(name))
            continue;
        struct stat st;
        const std::string at = to.dir == "." ? name : to.dir + "/" + name;
        if (::fstatat(to.base, at.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (errno != ENOENT) {
            error = errno;
            return {};
        }
        return name;
    }
    error = EEXIST;
    return {};
}

} // namespace karvel::transfer
