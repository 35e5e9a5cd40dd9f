/*
 * Groups a source folder's pictures with the files that belong to them, so that a date-taken sort
 * puts a second picture, a Live Photo movie, a sidecar or an export's metadata JSON in the same
 * bin as its picture. ForSource lists the folder once, and Add builds one group per stem that has
 * a picture; the first picture listed leads the group. EndOfListing then drops groups with nothing
 * to lead. During the run, VisitInPictureOrder holds each follower until its lead has been
 * visited, and ReadGroupedFacts copies the lead's decided date to the followers. PicturePlaced and
 * NameInBin carry a renamed lead's new stem over to its followers.
 */
#include "core/engine/Companions.h"

#include "core/engine/SourceEntries.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace karvel {
namespace {

constexpr std::array<std::string_view, 20> kPictures = {"jpg", "jpeg", "heic", "heif", "avif", "png", "webp",
                                                        "tif", "tiff", "dng",  "cr2",  "cr3",  "nef", "nrw",
                                                        "arw", "orf",  "rw2",  "raf",  "pef",  "srw"};
// Each picture extension's index becomes one bit of a group's extensions mask, so the list must
// fit 32 bits.
static_assert(kPictures.size() <= 32, "one bit each in a group");
// A Live Photo is a HEIC or JPEG with a movie of its stem.
constexpr std::array<std::string_view, 4> kLivePictures = {"jpg", "jpeg", "heic", "heif"};
constexpr std::array<std::string_view, 3> kSidecars = {"xmp", "aae", "thm"};
constexpr std::string_view kExportMetadata = ".supplemental-metadata";

template <std::size_t N> bool OneOf(const std::array<std::string_view, N>& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The picture extension's bit in a set of them; 0 for any other.
std::uint32_t PictureBit(std::string_view lowerExtension)
{
    const auto found = std::find(kPictures.begin(), kPictures.end(), lowerExtension);
    // E.g. "png" sits at index 5 and gives 1u << 5 = 32.
    return found == kPictures.end() ? 0 : 1u << (found - kPictures.begin());
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // Only ASCII letters are folded; the bytes of multibyte UTF-8 characters stay as they are.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

struct Split
{
    std::string_view stem;
    std::string extension; // lower-cased; empty when the name has none
};

Split SplitName(std::string_view name)
{
    const auto dot = name.rfind('.');
    // A leading dot (".jpg") or a trailing one ("a.") gives no extension, so such a name is never
    // classified.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {name, {}};
    // The stem keeps its case while the extension is lowered: "IMG_1.JPG" splits into "IMG_1" and
    // "jpg", and stems later match case-sensitively.
    return {name.substr(0, dot), Lower(name.substr(dot + 1))};
}

enum class Kind
{
    None,
    Picture,
    LiveMovie,
    Other, // a sidecar or the export's metadata
};

struct Classified
{
    Kind kind = Kind::None;
    std::string_view stem;
    std::string pictureExtension; // the picture's own, when the name carries it (IMG_1.JPG.xmp)
};

// base: what stands before a sidecar's or an export's extension.
Classified OfBase(std::string_view base, bool needsPicture)
{
    // E.g. the base "IMG_1.JPG" of "IMG_1.JPG.xmp" yields stem "IMG_1" with picture extension
    // "jpg". The base "IMG_1" of "IMG_1.xmp" stays whole.
    Split split = SplitName(base);
    if (OneOf(kPictures, split.extension))
        return {Kind::Other, split.stem, std::move(split.extension)};
    // A JSON file needs a picture extension in its base, so a plain "IMG_1.json" is no companion.
    if (needsPicture)
        return {};
    return {Kind::Other, base, {}};
}

Classified Classify(std::string_view name)
{
    Split split = SplitName(name);
    if (OneOf(kPictures, split.extension))
        return {Kind::Picture, split.stem, {}};
    if (split.extension == "mov")
        return {Kind::LiveMovie, split.stem, {}};
    if (OneOf(kSidecars, split.extension))
        return OfBase(split.stem, false);
    if (split.extension == "json") {
        std::string_view base = split.stem;
        // The suffix is compared lower-cased and removed only when something stands before it:
        // "IMG_1.JPG.supplemental-metadata.json" gives the base "IMG_1.JPG".
        if (base.size() > kExportMetadata.size() &&
            Lower(base.substr(base.size() - kExportMetadata.size())) == kExportMetadata)
            base.remove_suffix(kExportMetadata.size());
        return OfBase(base, true);
    }
    return {};
}

} // namespace

Companions Companions::ForSource(const SieveJob& job, int dir)
{
    Companions companions;
    // In any other mode the groups stay empty, and every Find returns an empty link at once.
    if (job.UseDateTaken && job.DirectoryMode == DirectoryMode::ByDate) {
        // A listing that fails is reported by the run's own listing.
        ForEachSourceEntry(dir, [&](const DirEntry& entry) {
            companions.Add(entry);
            return true;
        });
        companions.EndOfListing();
    }
    return companions;
}

void Companions::Add(const DirEntry& entry)
{
    // Groups change here, so Find's cached answer is dropped.
    m_lastName.clear();
    if (entry.kind != EntryKind::File)
        return;
    const Classified named = Classify(entry.name);
    if (named.kind == Kind::None)
        return;
    // A companion's stem only marks that the group has something to lead; the companion file
    // itself is matched again by Find later.
    if (named.kind != Kind::Picture) {
        m_companionStems.emplace(named.stem);
        return;
    }
    Group& group = m_groups[std::string(named.stem)];
    // The first picture listed under a stem leads; a later one (IMG_1.DNG after IMG_1.HEIC)
    // follows it.
    if (group.lead.empty())
        group.lead = entry.name;
    const std::string extension = SplitName(entry.name).extension;
    // Remembered so that a .mov follows only a group holding a JPEG or HEIC.
    group.livePhoto = group.livePhoto || OneOf(kLivePictures, extension);
    group.extensions |= PictureBit(extension);
    ++group.pictures;
}

void Companions::EndOfListing()
{
    // A picture alone with its stem has nothing to lead: most of a camera roll, left out so
    // that its files cost no look-up later.
    std::erase_if(m_groups, [&](const auto& entry) {
        return entry.second.pictures == 1 && !m_companionStems.contains(entry.first);
    });
    m_companionStems.clear();
    m_lastName.clear();
}

// Returns a reference to m_last, which stays valid until the next call with another name.
const Companions::Link& Companions::Find(const std::string& name)
{
    if (m_groups.empty()) // not sorting by date taken, or no pictures
        return m_last;
    // Repeated calls for one item (hold, facts, placement) ask for the same name in a row, so it
    // is classified only once.
    if (!m_lastName.empty() && name == m_lastName)
        return m_last;
    m_lastName = name;
    m_last = {};
    const Classified named = Classify(name);
    if (named.kind == Kind::None)
        return m_last;
    const auto found = m_groups.find(std::string(named.stem));
    if (found == m_groups.end())
        return m_last;
    Group& group = found->second;
    // An IMG_1.MOV beside only IMG_1.DNG stays alone.
    if (named.kind == Kind::LiveMovie && !group.livePhoto)
        return m_last;
    // A sidecar that names its picture follows only when that very picture is in the group:
    // IMG_1.DNG.xmp stays alone beside just IMG_1.JPG.
    if (!named.pictureExtension.empty() && (group.extensions & PictureBit(named.pictureExtension)) == 0)
        return m_last;
    m_last = {&group, name == group.lead, std::string(named.stem)};
    return m_last;
}

const std::string* Companions::DecidedLeadOf(const std::string& name)
{
    const Link& link = Find(name);
    // Null for a lead, for an unlinked name, or for a follower whose lead has not had its facts
    // read yet.
    return link.group && !link.isLead && link.group->decided ? &link.group->lead : nullptr;
}

bool Companions::Hold(const DirEntry& entry)
{
    if (entry.kind != EntryKind::File)
        return false;
    const Link& link = Find(entry.name);
    // A follower is held only while its lead is still to come; once the group is released, later
    // followers are visited where the listing puts them.
    if (!link.group || link.isLead || link.group->released)
        return false;
    link.group->held.push_back(entry);
    ++m_held;
    return true;
}

std::vector<DirEntry> Companions::Release(const std::string& name)
{
    const Link& link = Find(name);
    // Only the lead releases its group, and only once, since released also stops any further
    // holds.
    if (!link.group || !link.isLead || link.group->released)
        return {};
    link.group->released = true;
    m_held -= link.group->held.size();
    return std::move(link.group->held);
}

std::vector<DirEntry> Companions::TakeUnclaimed()
{
    std::vector<DirEntry> unclaimed;
    // Followers whose lead never came in the listing are given out here, in m_groups order, and
    // every group is marked released.
    if (m_held == 0)
        return unclaimed;
    m_held = 0;
    for (auto& [stem, group] : m_groups) {
        group.released = true;
        for (auto& entry : group.held)
            unclaimed.push_back(std::move(entry));
        group.held.clear();
    }
    return unclaimed;
}

void Companions::LeadDecided(const std::string& name, const ItemFacts& facts)
{
    const Link& link = Find(name);
    // Only the lead's facts are kept for the group; a follower's own read changes nothing.
    if (!link.group || !link.isLead)
        return;
    Group& group = *link.group;
    group.decided = true;
    group.dateSource = facts.dateSource;
    group.date = facts.date;
    group.countedFrom1970 = facts.countedFrom1970;
}

void Companions::FollowLead(const std::string& name, ItemFacts& facts)
{
    const Link& link = Find(name);
    // Without a decided lead, the follower keeps the facts it read of itself.
    if (!link.group || link.isLead || !link.group->decided)
        return;
    const Group& group = *link.group;
    facts.dateSource = group.dateSource;
    facts.date = group.date;
    facts.countedFrom1970 = group.countedFrom1970;
    facts.follows = group.lead;
}

void Companions::PicturePlaced(const std::string& name, const std::string& nameInBin)
{
    const Link& link = Find(name);
    // An empty nameInBin means the lead kept its name, so its followers keep theirs.
    if (link.group && link.isLead)
        link.group->nameInBin = nameInBin == name ? std::string() : nameInBin;
}

void Companions::PictureLeft(const std::string& name)
{
    const Link& link = Find(name);
    if (link.group && link.isLead)
        link.group->left = true;
}

std::string Companions::NameInBin(const std::string& name)
{
    const Link& link = Find(name);
    if (!link.group || link.isLead || link.group->nameInBin.empty())
        return name;
    const Group& group = *link.group;
    // The picture's new stem: its name in the bin without its own extension.
    const std::string_view extension = std::string_view(group.lead).substr(SplitName(group.lead).stem.size());
    const std::string_view taken = group.nameInBin;
    // On any mismatch the follower keeps its own name rather than get a wrong one.
    if (taken.size() <= extension.size() || taken.substr(taken.size() - extension.size()) != extension ||
        name.compare(0, link.stem.size(), link.stem) != 0)
        return name;
    // E.g. lead "IMG_1.HEIC" placed as "IMG_1 (2).HEIC" turns "IMG_1.MOV" into "IMG_1 (2).MOV" and
    // "IMG_1.JPG.xmp" into "IMG_1 (2).JPG.xmp".
    return std::string(taken.substr(0, taken.size() - extension.size())) + name.substr(link.stem.size());
}

bool Companions::LeftWithPicture(const std::string& name)
{
    const Link& link = Find(name);
    // True for a follower once PictureLeft has been called for its lead.
    return link.group && !link.isLead && link.group->left;
}

int VisitInPictureOrder(Companions& companions, const Listing& listing, const EntryVisit& visit)
{
    bool going = true;
    const int error = listing([&](const DirEntry& entry) {
        // A held follower is visited later, right after its lead.
        if (companions.Hold(entry))
            return true;
        going = visit(entry);
        // Followers are still taken out of the hold after a visit returns false, but none of them
        // is visited then.
        for (const DirEntry& follower : companions.Release(entry.name)) {
            if (going)
                going = visit(follower);
        }
        return going;
    });
    // Unclaimed followers come last, even when the listing failed, unless a visit asked to stop;
    // the listing's error is returned either way.
    if (going) {
        for (const DirEntry& entry : companions.TakeUnclaimed()) {
            if (!visit(entry))
                break;
        }
    }
    return error;
}

int ForEachInPictureOrder(int dir, Companions& companions, const EntryVisit& visit)
{
    return VisitInPictureOrder(
        companions, [dir](const EntryVisit& each) { return ForEachSourceEntry(dir, each); }, visit);
}

ItemFacts ReadGroupedFacts(const SieveJob& job, int dir, const std::string& source, const DirEntry& entry,
                           Companions& companions)
{
    // A follower of a decided lead reads its facts with the last argument false and then takes the
    // lead's date, so it lands in the lead's bin.
    const bool follows = entry.kind == EntryKind::File && companions.DecidedLeadOf(entry.name) != nullptr;
    ItemFacts facts = ReadItemFacts(job, dir, source, entry, !follows);
    // A failed read or an entry that is not a file is neither shared nor followed.
    if (facts.error != 0 || facts.attributes.kind != EntryKind::File)
        return facts;
    if (follows)
        companions.FollowLead(entry.name, facts);
    else
        companions.LeadDecided(entry.name, facts);
    return facts;
}

} // namespace karvel
