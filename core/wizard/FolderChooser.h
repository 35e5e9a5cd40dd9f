#pragma once

// The modal folder chooser. Implemented by the Qt window (gui/); tests script its answers.

#include <string>

namespace karvel {

class FolderChooser
{
public:
    virtual ~FolderChooser() = default;

    // Shows a chooser modal to the main window, preselecting start (which may be empty), with
    // title above the tree. Returns the chosen directory's absolute path (a trailing "/" only
    // for "/"), or "" when the user cancelled.
    virtual std::string BrowseForFolder(const std::string& start, const std::string& title) = 0;
};

} // namespace karvel
