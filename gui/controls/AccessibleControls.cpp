/*
 * Gives HyperLink, ProgressBarEx and SvgPicture their accessible interfaces through one factory
 * that Qt consults for each object. The factory picks the interface by the object's type and
 * returns nullptr for anything else, leaving Qt's own interfaces in place. Each interface reads
 * its widget when asked, so names, values and roles follow the control as it changes. The factory
 * is installed once per process, however many controls ask for it.
 */
#include "gui/controls/AccessibleControls.h"

#include "gui/controls/HyperLink.h"
#include "gui/controls/ProgressBarEx.h"
#include "gui/controls/SvgPicture.h"

#include <QAccessibleWidget>

namespace karvel {
namespace {

// Names the link by its caption and gives its URL as its value; the press action runs Activate.
class LinkAccessible final : public QAccessibleWidget
{
public:
    explicit LinkAccessible(HyperLink* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return Link()->Caption();
        if (kind == QAccessible::Value)
            return Link()->URL();
        return QAccessibleWidget::text(kind);
    }
    // The label inside is the link's caption, told above as its name.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // The press action is listed first, ahead of whatever the base interface offers.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            Link()->Activate();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    HyperLink* Link() const { return static_cast<HyperLink*>(widget()); }
};

// Also implements the value interface, handed out by interface_cast, so tools can read the bar's
// current, maximum and minimum values.
class ProgressAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ProgressAccessible(ProgressBarEx* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType kind) override
    {
        if (kind == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(kind);
    }
    QString text(QAccessible::Text kind) const override
    {
        // Widened to 64 bits before multiplying, so a large value times 100 cannot overflow int;
        // value 37 of maximum 200 gives 3700 / 200 = 18 by integer division, "18%". A maximum of 0
        // or less falls back to the base text rather than dividing by zero.
        if (kind == QAccessible::Value && Bar()->Max() > 0)
            return QStringLiteral("%1%").arg(static_cast<qint64>(Bar()->Value()) * 100 / Bar()->Max());
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return Bar()->Value(); }
    void setCurrentValue(const QVariant&) override {} // the run sets it, never the user
    QVariant maximumValue() const override { return Bar()->Max(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 0; }

private:
    ProgressBarEx* Bar() const { return static_cast<ProgressBarEx*>(widget()); }
};

// A picture reached with Tab acts when clicked: a button. Any other is only a picture.
class PictureAccessible final : public QAccessibleWidget
{
public:
    explicit PictureAccessible(SvgPicture* picture) : QAccessibleWidget(picture) {}

    // Decided at every query from the focus policy, so a picture made reachable after creation is
    // reported as a button from then on.
    QAccessible::Role role() const override { return Acts() ? QAccessible::Button : QAccessible::Graphic; }
    QStringList actionNames() const override
    {
        return Acts() ? QStringList{pressAction()} + QAccessibleWidget::actionNames()
                      : QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        // Emitting Clicked runs the same connected handlers that a mouse click on the picture
        // would.
        if (Acts() && action == pressAction())
            emit static_cast<SvgPicture*>(widget())->Clicked();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    bool Acts() const { return widget()->focusPolicy() != Qt::NoFocus; }
};

// qobject_cast checks the object's dynamic type, so each branch takes only its own control class;
// the class name Qt passes is not used.
QAccessibleInterface* ControlInterface(const QString&, QObject* object)
{
    if (auto* link = qobject_cast<HyperLink*>(object))
        return new LinkAccessible(link);
    if (auto* bar = qobject_cast<ProgressBarEx*>(object))
        return new ProgressAccessible(bar);
    if (auto* picture = qobject_cast<SvgPicture*>(object))
        return new PictureAccessible(picture);
    return nullptr;
}

} // namespace

void InstallAccessibleControls()
{
    // A function-local static runs its initialiser only once, even with concurrent callers, so the
    // factory is installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(ControlInterface);
        return true;
    }();
    (void)installed;
}

} // namespace karvel
