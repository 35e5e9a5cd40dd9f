#pragma once

// Everything the main window shows, held by MainController; the window draws from it. The
// initial values are the window's designed ones, before the settings are loaded.

#include "core/engine/SieveJob.h"
#include "core/wizard/StatisticsTexts.h"

#include <string>
#include <string_view>
#include <vector>

namespace karvel {

// The wizard's steps; the number of each is the text the step writes into Tag.
enum class WizardStep
{
    Sources = 0,
    Options = 1,
    Progress = 2, // the run is on
    Finished = 3,
    Aborted = 4,
    Undoing = 5, // the undo of the run is on
    Undone = 6,
};

// Where an item that begins with neither digit nor letter goes (the catch-all options).
enum class NonMatchingItems
{
    CatchAll = 0,
    FirstCharacter = 1,
};

enum class TransferMode
{
    Copy = 0,
    Move = 1,
};

// A check box: its number is the value the settings file stores.
enum class CheckBoxState
{
    Clear = 0,
    Ticked = 1,
    Greyed = 2,
};

struct ButtonState
{
    std::string Caption;
    bool Enabled = true;
    std::string ToolTip;
};

inline constexpr const char* kDesignedWelcomeBody =
    "Select the source directories you would like to sort the files and directories from, and then select the "
    "directory that these items to be placed into. Double-click a Source item to view it, or right-click for a "
    "context menu.";

inline constexpr std::string_view kDefaultUndatedBinName = "Undated";

inline constexpr const char* kCancelToolTip = "Exit the application..";
// On the last page "Cancel" has nothing left to cancel: it offers to take the run back.
inline constexpr const char* kUndoCaption = "Undo";
inline constexpr const char* kUndoToolTip = "Take this run back..";

struct MainPageState
{
    // The window frame.
    std::string Caption = "Karvel v2.00";
    WizardStep Step = WizardStep::Sources; // the recorded step; written only by ShowStep
    std::string Tag = "0";                 // the step's number as text, written with it
    int FrontPage = 0;                     // 0 sources, 1 options, 2 progress
    std::string Title = "Welcome";
    std::string Body = kDesignedWelcomeBody;
    ButtonState Previous{"Previous", false, "Go back a step.."};
    ButtonState Next{"Next", true, "Continue.."};
    ButtonState Cancel{"Cancel", true, kCancelToolTip};

    // Page 0: sources and destination. Every source entry ends with "/".
    std::vector<std::string> Sources;
    std::vector<bool> SourceSelected; // parallel to Sources
    int CurrentSource = -1;           // the entry with the focus mark, -1 for none
    bool RemoveSelectedEnabled = true;
    bool ClearAllEnabled = true;
    bool MenuViewDirectoryEnabled = true;
    bool MenuRemoveDirectoryEnabled = true;
    bool MenuClearDirectoriesEnabled = true;
    std::string Destination;

    // Page 1: options, as designed (kWindowJob).
    karvel::DirectoryMode DirectoryCreation = kWindowJob.DirectoryMode;
    NonMatchingItems CatchAllOption =
        kWindowJob.UseCatchAll ? NonMatchingItems::CatchAll : NonMatchingItems::FirstCharacter;
    TransferMode Mode = kWindowJob.MoveItems ? TransferMode::Move : TransferMode::Copy;
    bool CatchAllOptionsEnabled = true;
    bool CatchAllNameEnabled = true;
    bool DateMaskEnabled = false;
    bool DateTakenEnabled = false;  // with the mask: only date mode reads it
    bool VideoClockEnabled = false; // with a ticked taken-date box: only it reads a movie's header
    bool UndatedBinEnabled = false;
    bool UndatedBinNameEnabled = false; // with a ticked, enabled undated-bin box
    std::string CatchAllName{kWindowJob.CatchAllName};
    std::string DateMask{kWindowJob.DateMask};
    CheckBoxState ProcessFolders = kWindowJob.ProcessFolders ? CheckBoxState::Ticked : CheckBoxState::Clear;
    CheckBoxState ProcessFiles = kWindowJob.ProcessFiles ? CheckBoxState::Ticked : CheckBoxState::Clear;
    CheckBoxState ProcessFilesSubDirs = CheckBoxState::Clear; // never enabled; only the settings change it
    CheckBoxState DateTaken = kWindowJob.UseDateTaken
                                  ? CheckBoxState::Ticked
                                  : CheckBoxState::Clear; // photos and videos by the date they were taken
    karvel::VideoClock VideoClock = karvel::VideoClock::Utc;
    // Photos and videos without a taken date go to one bin, when ticked, instead of by their
    // modification date. The settings file keeps only the name, empty for off.
    CheckBoxState UndatedBin = CheckBoxState::Clear;
    std::string UndatedBinName{kDefaultUndatedBinName};
    NameClash OnClash = NameClash::AsBefore;
    // After Finish the user's watch goes on sorting the sources' new items (KeepSorting.h).
    CheckBoxState KeepSorting = CheckBoxState::Clear;

    // Page 2: progress.
    StatisticsLabels Statistics;
};

} // namespace karvel
