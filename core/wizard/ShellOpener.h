#pragma once

// Hands a path or web address to the desktop's default handler. Implemented by the Qt window
// (gui/); tests record the targets.

#include <string>

namespace karvel {

class ShellOpener
{
public:
    virtual ~ShellOpener() = default;

    // Fire and forget: nothing is checked or reported, an empty target included.
    virtual void ShellOpen(const std::string& target) = 0;
};

} // namespace karvel
