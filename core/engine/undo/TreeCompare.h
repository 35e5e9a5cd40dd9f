#pragma once

// Whole folders compared and removed, for taking back a copied folder: the copy goes only
// while its source still holds every file of it unchanged. Both walk by descriptors, one name
// a level: no link is followed, a folder swapped for one mid-walk is never entered, and any
// depth a run can make is undone.

#include <string>

namespace karvel::undo {

// True when the entries sourceName inside sourceParent and copyName inside copyParent are
// folders holding the same names, and each file and link the same (files: size, modification
// time, permission bits and bytes), all the way down.
bool SameTrees(int sourceParent, const std::string& sourceName, int copyParent, const std::string& copyName);

// Removes the entry name inside parent with all it holds: 0, or an errno when some of it stays.
int RemoveTree(int parent, const std::string& name);

} // namespace karvel::undo
