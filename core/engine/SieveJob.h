#pragma once

// The options and paths of one run, read once when the run starts and constant throughout.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvel {

enum class DirectoryMode : std::int32_t
{
    Smart = 0,      // letter bins, the empty ones removed at the end
    AllLetters = 1, // the same steps as Smart
    ByDate = 2,     // one bin per formatted date
};

// The mode's word, as `--by` takes it and the run journal and the history write it.
constexpr const char* DirectoryModeName(DirectoryMode mode)
{
    switch (mode) {
    case DirectoryMode::Smart:
        return "smart";
    case DirectoryMode::AllLetters:
        return "all";
    case DirectoryMode::ByDate:
        break;
    }
    return "date";
}

// What an item does when its bin already holds another item of its name (a folder meeting a
// folder merges in every case, and this decides each clashing file inside). The numbers are
// the settings file's.
enum class NameClash : std::int32_t
{
    AsBefore = 0, // a copy replaces (the old file kept in the Trash), a move leaves the file
    KeepBoth = 1, // the item takes the next free name: "report (2).pdf"
    Replace = 2,  // copies and moves replace, the old item kept in the Trash
    Leave = 3,    // the item stays in its source, counted apart, not a failure
};

// Which clock a movie header's time is on: phones write UTC, many cameras their local time.
enum class VideoClock : std::int32_t
{
    Utc = 0,
    Local = 1,
};

inline constexpr std::string_view kDefaultCatchAllName = "_Misc";
inline constexpr std::string_view kDefaultDateMask = "dd-mm-yyyy";

// The choices a front end starts with before the user changes any.
struct JobDefaults
{
    karvel::DirectoryMode DirectoryMode;
    bool UseCatchAll;
    bool ProcessFiles;
    bool ProcessFolders;
    bool MoveItems;
    std::string_view CatchAllName;
    std::string_view DateMask;
    bool UseDateTaken; // off in both: the modification date stays the rule unless asked
};

// The front ends differ on purpose in one choice. The window's options page starts as it was
// designed, with a bin per other first character; the runner starts with the catch-all bin,
// so that a plain run does not make a bin for every stray first character.
inline constexpr JobDefaults kWindowJob{
    karvel::DirectoryMode::Smart, false, true, true, false, kDefaultCatchAllName, kDefaultDateMask, false};
inline constexpr JobDefaults kRunnerJob{
    karvel::DirectoryMode::Smart, true, true, true, false, kDefaultCatchAllName, kDefaultDateMask, false};

// A job that sets nothing else is the runner's.
struct SieveJob
{
    bool EnhancedFileIO = true;
    karvel::DirectoryMode DirectoryMode = kRunnerJob.DirectoryMode;
    bool UseCatchAll = kRunnerJob.UseCatchAll;
    std::string CatchAllName{kRunnerJob.CatchAllName};
    bool ProcessFiles = kRunnerJob.ProcessFiles;
    bool ProcessFolders = kRunnerJob.ProcessFolders;
    bool MoveItems = kRunnerJob.MoveItems;
    std::string DateMask{kRunnerJob.DateMask};
    bool UseDateTaken = kRunnerJob.UseDateTaken; // date mode: a photo's or video's own date where the file holds one
    karvel::VideoClock VideoClock = karvel::VideoClock::Utc;
    std::string UndatedBin; // date-taken mode: photos and videos with no date taken go here ("" = by modification date)
    NameClash OnClash = NameClash::AsBefore;
    std::string Destination;          // ends with "/"
    std::vector<std::string> Sources; // each ends with "/"
};

// Whether a run transfers an item: the kinds selected, in copy and move mode alike (a move must
// not take what the user left unticked).
inline bool TransfersItem(const SieveJob& job, bool isDirectory)
{
    return isDirectory ? job.ProcessFolders : job.ProcessFiles;
}

} // namespace karvel
