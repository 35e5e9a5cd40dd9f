#pragma once

// Whole folders compared and removed, for taking back a copied folder: the copy goes only
// while its source still holds every file of it unchanged.

#include <string>

namespace karvel::undo {

// True when both trees hold the same names, and each file, link and folder the same (files:
// size, modification time, permission bits and bytes).
bool SameTrees(const std::string& source, const std::string& copy);

// Removes the tree at path: 0 or the errno of the first failure.
int RemoveTree(const std::string& path);

} // namespace karvel::undo
