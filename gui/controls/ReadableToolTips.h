#pragma once

// Tooltips that wrap at a readable width. Qt shows a plain-text tooltip on one line however
// long it is; the same text as rich text is wrapped (at about 80 characters, narrower for a
// short text). The widgets keep their plain tips, which assistive technology reads as they are.

#include <QObject>

namespace karvel {

class ReadableToolTips final : public QObject
{
public:
    using QObject::QObject;

    // Wraps every widget's tooltip in the application from now on.
    static void Install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace karvel
