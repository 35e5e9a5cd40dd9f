#pragma once

// The options and paths of one run, read once when the run starts and constant throughout.

#include <cstdint>
#include <string>
#include <vector>

namespace karvel {

enum class DirectoryMode : std::int32_t
{
    Smart = 0,      // letter bins, the empty ones removed at the end
    AllLetters = 1, // the same steps as Smart
    ByDate = 2,     // one bin per formatted date
};

struct SieveJob
{
    bool EnhancedFileIO = true;
    karvel::DirectoryMode DirectoryMode = karvel::DirectoryMode::AllLetters;
    bool UseCatchAll = true;
    std::string CatchAllName = "_Misc";
    bool ProcessFiles = true;
    bool ProcessFolders = true;
    bool MoveItems = false;
    std::string DateMask = "dd-mm-yyyy";
    bool UseDateTaken = false;        // date mode: a photo's or video's own date where the file holds one
    std::string Destination;          // ends with "/"
    std::vector<std::string> Sources; // each ends with "/"
};

// Whether a run transfers an item: in move mode every item, in copy mode the kinds selected.
inline bool TransfersItem(const SieveJob& job, bool isDirectory)
{
    return job.MoveItems || (isDirectory ? job.ProcessFolders : job.ProcessFiles);
}

} // namespace karvel
