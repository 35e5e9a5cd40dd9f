#pragma once

// What the window hands to the controller's event handlers beside plain texts and indexes.

#include <string>
#include <vector>

namespace karvel {

enum class MouseButton
{
    Left,
    Right,
    Middle,
};

// The keys the source list acts on: Delete, and the menu key (or Shift+F10) for its menu.
enum class SourceListKey
{
    Delete,
    Menu,
};

// The data of a drop. Only a list of files (paths) from the desktop is taken; a drop of
// anything else (text, for example) has HasFileList false.
struct DroppedData
{
    bool HasFileList = false;
    std::vector<std::string> Paths; // absolute paths, in the order given
};

} // namespace karvel
