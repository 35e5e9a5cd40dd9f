#pragma once

// Everything the main window shows, held by MainController; the window draws from it. The
// initial values are the window's designed ones, before the settings are loaded.

#include "core/wizard/StatisticsTexts.h"

#include <string>
#include <vector>

namespace karvel {

struct ButtonState
{
    std::string Caption;
    bool Enabled = true;
};

inline constexpr const char* kDesignedWelcomeBody =
    "Select the source directories you would like to sort the files and directories from, and then select the "
    "directory that these items to be placed into. Double-click a Source item to view it, or right-click for a "
    "context menu.";

struct MainPageState
{
    // The window frame.
    std::string Caption = "Karvel v2.00";
    std::string Tag = "0"; // the recorded step, "0" to "4"; written only by ShowStep
    int FrontPage = 0;     // 0 sources, 1 options, 2 progress
    std::string Title = "Welcome";
    std::string Body = kDesignedWelcomeBody;
    ButtonState Previous{"Previous", false};
    ButtonState Next{"Next", true};
    ButtonState Cancel{"Cancel", true};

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

    // Page 1: options. Option groups hold the index of their selected option.
    int DirectoryCreation = 0; // 0 smart, 1 all "#" to "Z", 2 by date
    int CatchAllOption = 1;    // 0 catch-all directory, 1 first-character directories
    int Mode = 0;              // 0 copy, 1 move
    bool CatchAllOptionsEnabled = true;
    bool CatchAllNameEnabled = true;
    bool DateMaskEnabled = false;
    bool DateTakenEnabled = false; // with the mask: only date mode reads it
    std::string CatchAllName = "_Misc";
    std::string DateMask = "dd-mm-yyyy";
    // Check box states: 0 clear, 1 ticked, 2 greyed.
    int ProcessFolders = 1;
    int ProcessFiles = 1;
    int ProcessFilesSubDirs = 0; // never enabled; only the settings change it
    int DateTaken = 0;           // photos and videos by the date they were taken

    // Page 2: progress.
    StatisticsLabels Statistics;
};

} // namespace karvel
