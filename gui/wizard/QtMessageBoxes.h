#pragma once

// The wizard's message boxes as modal Qt message boxes over the main window.

#include "core/wizard/MessageBoxes.h"

class QWidget;

namespace karvel {

class QtMessageBoxes final : public MessageBoxes
{
public:
    explicit QtMessageBoxes(QWidget* owner) : m_owner(owner) {}
    MessageAnswer ShowMessage(MessageId id, const MessageBoxText& box) override;

private:
    QWidget* m_owner;
};

} // namespace karvel
