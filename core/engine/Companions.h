#pragma once

// Files that belong to a picture and go where it goes when items are sorted by the date they
// were taken: sidecars of its stem (IMG_1234.xmp, IMG_1234.JPG.xmp, .aae, .thm), the photo
// export's metadata beside it (IMG_1234.jpg.json, IMG_1234.jpg.supplemental-metadata.json), a
// Live Photo's movie (IMG_1234.MOV beside IMG_1234.HEIC or .JPG), and the other pictures of
// its stem (a raw file and its JPEG). They are matched by name within one source: the stem
// exactly, the extensions in any case. The first picture of a stem in the listing leads; the
// others follow it.

#include "core/engine/ItemFacts.h"
#include "core/engine/SieveJob.h"
#include "core/system/FileServices.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace karvel {

class Companions final
{
public:
    // Every item loose: what a job that does not sort by date taken gets.
    Companions() = default;
    // One listing of the source open as dir, names only, when the job sorts by date taken.
    static Companions ForSource(const SieveJob& job, int dir);
    // Takes one listed name into the map; EndOfListing after the last.
    void Add(const DirEntry& entry);
    void EndOfListing();

    // The picture that name follows, once that picture's date was decided; else nullptr (a
    // lead, a loose item, or a follower whose picture could not be read: it goes by its own).
    const std::string* DecidedLeadOf(const std::string& name);

    // The order of a source's items: a follower listed before its picture is held back and
    // comes right after it; those whose picture never came, at the end.
    bool Hold(const DirEntry& entry);
    std::vector<DirEntry> Release(const std::string& name);
    std::vector<DirEntry> TakeUnclaimed();

    // The date a lead went by, for its followers.
    void LeadDecided(const std::string& name, const ItemFacts& facts);
    // A follower's facts take its picture's date, once the picture's was decided.
    void FollowLead(const std::string& name, ItemFacts& facts);

    // What became of a picture in its bin, for its followers: placed under the name it took
    // there (a new name under keep both gives them its new stem), or left in its source (they
    // stay with it). Until told, a picture counts as placed under its own name.
    void PicturePlaced(const std::string& name, const std::string& nameInBin);
    void PictureLeft(const std::string& name);
    // The name a follower takes in its bin: its own, or with its picture's new stem.
    std::string NameInBin(const std::string& name);
    // True when the follower's picture was left in its source.
    bool LeftWithPicture(const std::string& name);

private:
    struct Group
    {
        std::string lead;             // the first picture of the stem in the listing
        std::uint32_t extensions = 0; // of its pictures, one bit each
        int pictures = 0;
        bool livePhoto = false; // a HEIC or JPEG among them: a .MOV follows
        bool released = false;  // the lead has been visited
        bool decided = false;
        DateSource dateSource = DateSource::None;
        std::tm date{};
        bool countedFrom1970 = false;
        bool left = false;
        std::string nameInBin; // empty: its own name
        std::vector<DirEntry> held;
    };
    struct Link
    {
        Group* group = nullptr;
        bool isLead = false;
        std::string stem;
    };
    // One look-up per name, kept for the calls that follow on the same name.
    const Link& Find(const std::string& name);

    std::unordered_map<std::string, Group> m_groups;  // by stem
    std::unordered_set<std::string> m_companionStems; // while listing: stems that a non-picture names
    std::size_t m_held = 0;
    std::string m_lastName;
    Link m_last;
};

using EntryVisit = std::function<bool(const DirEntry&)>;
// Visits entries in the file system's order until the visit returns false; returns the errno
// that cut it short, as ForEachSourceEntry does.
using Listing = std::function<int(const EntryVisit&)>;

// The listing's entries in the order Companions gives them.
int VisitInPictureOrder(Companions& companions, const Listing& listing, const EntryVisit& visit);
// The same for the source open as dir.
int ForEachInPictureOrder(int dir, Companions& companions, const EntryVisit& visit);

// ReadItemFacts for an item of a source with companions: a follower takes its picture's date
// and does not read its own; a lead leaves its date for its followers.
ItemFacts ReadGroupedFacts(const SieveJob& job, int dir, const std::string& source, const DirEntry& entry,
                           Companions& companions);

} // namespace karvel
