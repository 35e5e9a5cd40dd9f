#pragma once

// The modal message boxes. Implemented by the Qt window (gui/) with its message boxes, by the
// command-line runner with lines on stderr, and by a recording stand-in in tests.

#include "core/wizard/Messages.h"

namespace karvel {

enum class MessageAnswer
{
    Ok,  // the box had only an OK button
    Yes, // a question answered Yes
    No,
};

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    // One modal box of the catalogue: box holds its look, title, text and default button
    // (MessageFor(id)).
    // A question (MessageLook::Question) answers Yes or No; every other look answers Ok.
    virtual MessageAnswer ShowMessage(MessageId id, const MessageBoxText& box) = 0;
};

} // namespace karvel
