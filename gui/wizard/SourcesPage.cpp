/*
 * Builds the first wizard page: the source directory list with its buttons, the destination box
 * with its chooser, and the Past Runs button, all placed in twips and kept in place by anchors.
 * Each user action goes to MainController through its own handler. State comes back only through
 * Apply, which writes the list, the selection, the enabled states and the destination without the
 * controller hearing of it again. Keys, double-clicks and mouse releases reach the controller
 * through eventFilter, and files dropped on the list or the box through FileDropFilter. The list
 * and the box act as drag sources that offer a copy only.
 */
#include "gui/wizard/SourcesPage.h"

#include "core/wizard/MainController.h"
#include "gui/Twips.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/Frame.h"
#include "gui/controls/PlacedControls.h"
#include "gui/wizard/FileDrops.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>

namespace karvel {
namespace {

// The list is a drag source of its entries' text, for copying only.
class SourceListWidget final : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        QStringList texts;
        for (const QListWidgetItem* item : items)
            texts << item->text();
        auto* mime = new QMimeData;
        // Several selected entries go out as one text, one entry per line.
        mime->setText(texts.join(QLatin1Char('\n')));
        return mime;
    }
    // The drop actions the view would allow are ignored; the drag always offers a copy.
    void startDrag(Qt::DropActions) override { QListWidget::startDrag(Qt::CopyAction); }
};

// The destination box is a drag source of its selected text, for copying only (Qt's own text
// drag would offer a move and cut the text out of the box).
class DestinationBox final : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        const int at = cursorPositionAt(event->position().toPoint());
        // The press counts as on the selection when its caret position lies from the start up to
        // start + length, not including the end. With start 4 and length 3, that is positions 4 to
        // 6.
        m_pressedOnSelection = event->button() == Qt::LeftButton && hasSelectedText() && at >= selectionStart() &&
                               at < selectionStart() + static_cast<int>(selectedText().size());
        m_pressedAt = event->position().toPoint();
        // A press on the selection skips the base handler, which would drop the selection or begin
        // Qt's own drag.
        if (!m_pressedOnSelection)
            QLineEdit::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_pressedOnSelection) {
            QLineEdit::mouseMoveEvent(event);
            return;
        }
        // Only a move of at least the platform's drag distance, counted as dx + dy, starts the
        // drag.
        if ((event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared first, so later moves and the following release are handled as normal again.
        m_pressedOnSelection = false;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setText(selectedText());
        drag->setMimeData(mime);
        // exec waits until the drop ends; since only a copy is offered, the box's text is never
        // cut.
        drag->exec(Qt::CopyAction);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_pressedOnSelection) { // a click on the selection without a drag places the caret
            m_pressedOnSelection = false;
            setCursorPosition(cursorPositionAt(event->position().toPoint()));
        }
        QLineEdit::mouseReleaseEvent(event);
    }

private:
    bool m_pressedOnSelection = false;
    QPoint m_pressedAt;
};

// Twips taken from the source frame, its list and the button row below it, to make room for the
// Past Runs button.
constexpr int kPastRunsRow = 300; // twips the list gives up

MouseButton ButtonOf(Qt::MouseButton button)
{
    // Any button other than right and middle, such as extra side buttons, counts as left.
    return button == Qt::RightButton ? MouseButton::Right
                                     : (button == Qt::MiddleButton ? MouseButton::Middle : MouseButton::Left);
}

} // namespace

SourcesPage::SourcesPage(MainController& controller, QWidget* parent) : QWidget(parent), m_controller(controller)
{
    resize(TwipSize(6840, 3840)); // as designed; a larger window gives the list its room
    auto* anchors = new Anchors(this);
    auto* sources = new Frame(QStringLiteral("List of &Source Directories to Work on"), this);
    // The designed list gives up a button's height to "Past Runs..." under the destination.
    sources->setGeometry(TwipRect(330, 120, 6195, 2565 - kPastRunsRow));
    m_list = new SourceListWidget(sources);
    m_list->setGeometry(TwipRect(105, 210, 5970, 1815 - kPastRunsRow));
    sources->SetBuddy(m_list);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // One entry per row, as wide as the list's view: an entry asks for no width of its own
    // (ApplyList), so no path widens the rows past the view. A long path loses its middle, the
    // tooltip has it whole.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setTextElideMode(Qt::ElideMiddle);
    // Key presses and context-menu requests arrive through the list itself, mouse clicks through
    // its viewport.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_list->viewport()->installEventFilter(
        new FileDropFilter(this, [this](const DroppedData& dropped) { m_controller.lvwSource_OLEDragDrop(dropped); }));
    // DragOnly keeps the view from taking drops itself; the viewport still accepts them, so they
    // reach the drop filter installed above.
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->viewport()->setAcceptDrops(true);
    // Both signals are forwarded, since moving the current row without changing the selection
    // emits only the second one.
    connect(m_list, &QListWidget::itemSelectionChanged, this, &SourcesPage::ForwardSelection);
    connect(m_list, &QListWidget::currentRowChanged, this, &SourcesPage::ForwardSelection);

    auto* buttons = new QWidget(sources);
    buttons->setGeometry(TwipRect(45, 2070 - kPastRunsRow, 6105, 435));
    // Add grows with the button strip, while Remove and Clear keep to its right edge.
    m_add =
        MakeControl<QPushButton>(buttons, QStringLiteral("&Add Directory"),
                                 QStringLiteral("Add a new directory to the Source list"), TwipRect(60, 15, 3000, 375));
    m_remove = MakeControl<QPushButton>(buttons, QStringLiteral("&Remove Selected"),
                                        QStringLiteral("Remove the selected directories from the Source list"),
                                        TwipRect(3090, 15, 1470, 375));
    m_clear = MakeControl<QPushButton>(buttons, QStringLiteral("C&lear All"),
                                       QStringLiteral("Clear the entire Source list of directories"),
                                       TwipRect(4590, 15, 1455, 375));
    connect(m_add, &QPushButton::clicked, this, [this] { m_controller.cmdAddDirectory_Click(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { m_controller.cmdRemoveSelected_Click(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_controller.cmdClearAll_Click(); });
    auto* sourceAnchors = new Anchors(sources);
    sourceAnchors->Add(m_list, kFill);
    sourceAnchors->Add(buttons, kMoveDown | kGrowWide);
    auto* buttonAnchors = new Anchors(buttons);
    buttonAnchors->Add(m_add, kGrowWide);
    buttonAnchors->Add(m_remove, kMoveRight);
    buttonAnchors->Add(m_clear, kMoveRight);
    anchors->Add(sources, kFill);

    auto* destination = new Frame(QStringLiteral("&Destination Directory for the Processed Files and Folders"), this);
    destination->setGeometry(TwipRect(330, 2805 - kPastRunsRow, 6195, 630));
    m_destination = new DestinationBox(destination);
    m_destination->setGeometry(TwipRect(105, 210, 5595, 315));
    destination->SetBuddy(m_destination);
    m_destination->setToolTip(QStringLiteral("Directory that all sieved files and folders should be placed"));
    m_destination->installEventFilter(this);
    m_destination->installEventFilter(new FileDropFilter(
        this, [this](const DroppedData& dropped) { m_controller.txtDestination_OLEDragDrop(dropped); }));
    // textEdited fires only for the user's typing, not for setText in Apply, so the controller's
    // own value is not sent back; the text goes as file-system bytes.
    connect(m_destination, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller.txtDestination_Change(QFile::encodeName(text).toStdString()); });
    auto* chooseBox = new QWidget(destination);
    chooseBox->setGeometry(TwipRect(5730, 150, 405, 435));
    m_choose =
        MakeControl<QPushButton>(chooseBox, QStringLiteral(".."), QStringLiteral("Select the destination directory.."),
                                 TwipRect(15, 60, 330, 315));
    connect(m_choose, &QPushButton::clicked, this, [this] { m_controller.cmdDestination_Click(); });
    auto* destinationAnchors = new Anchors(destination);
    destinationAnchors->Add(m_destination, kGrowWide);
    destinationAnchors->Add(chooseBox, kMoveRight);
    anchors->Add(destination, kMoveDown | kGrowWide);

    m_pastRuns =
        MakeControl<QPushButton>(this, QStringLiteral("Past R&uns..."),
                                 QStringLiteral("The runs kept in the journal, each with its log and its undo.."),
                                 TwipRect(6525 - 1455, 3585 - kPastRunsRow, 1455, 375));
    connect(m_pastRuns, &QPushButton::clicked, this, [this] { m_controller.cmdPastRuns_Click(); });
    anchors->Add(m_pastRuns, kMoveDown | kMoveRight);

    m_menu = new QMenu(QStringLiteral("Source"), this);
    m_viewDirectory = m_menu->addAction(QStringLiteral("View Directory"));
    m_menu->addSeparator();
    m_removeDirectory = m_menu->addAction(QStringLiteral("Remove Directory"));
    m_clearDirectories = m_menu->addAction(QStringLiteral("Clear All Directories"));
    connect(m_viewDirectory, &QAction::triggered, this, [this] { m_controller.ctxSource_ViewDirectory_Click(); });
    connect(m_removeDirectory, &QAction::triggered, this, [this] { m_controller.ctxSource_RemoveDirectory_Click(); });
    connect(m_clearDirectories, &QAction::triggered, this, [this] { m_controller.ctxSource_ClearDirectories_Click(); });
}

void SourcesPage::Apply(const MainPageState& state)
{
    ApplyList(state);
    m_remove->setEnabled(state.RemoveSelectedEnabled);
    m_clear->setEnabled(state.ClearAllEnabled);
    m_viewDirectory->setEnabled(state.MenuViewDirectoryEnabled);
    m_removeDirectory->setEnabled(state.MenuRemoveDirectoryEnabled);
    m_clearDirectories->setEnabled(state.MenuClearDirectoriesEnabled);
    const QString destination = QFile::decodeName(state.Destination.c_str());
    // Set only when it differs: rewriting an equal text would move the caret and drop the
    // selection while the user types.
    if (m_destination->text() != destination)
        m_destination->setText(destination);
}

void SourcesPage::ApplyList(const MainPageState& state)
{
    // Both the list and its selection model are blocked, so neither the rebuild nor the selection
    // set below runs ForwardSelection.
    const QSignalBlocker blockList(m_list);
    const QSignalBlocker blockSelection(m_list->selectionModel());
    // Entries are compared by the raw bytes kept under UserRole, so a path matches however its
    // name decodes; the list is rebuilt only when the count or any path differs.
    bool same = m_list->count() == static_cast<int>(state.Sources.size());
    for (int i = 0; same && i < m_list->count(); ++i)
        same = m_list->item(i)->data(Qt::UserRole).toByteArray().toStdString() == state.Sources[std::size_t(i)];
    if (!same) {
        m_list->clear();
        for (const std::string& source : state.Sources) {
            auto* item = new QListWidgetItem(QFile::decodeName(source.c_str()), m_list);
            item->setData(Qt::UserRole, QByteArray::fromStdString(source));
            item->setToolTip(item->text());
            // A width of 1 asks for no width of its own, and the height fits one line of the font
            // plus 2 pixels.
            item->setSizeHint(QSize(1, m_list->fontMetrics().height() + 2));
        }
    }
    for (int i = 0; i < m_list->count(); ++i) {
        // Flags missing from SourceSelected count as clear: with three entries and two flags, the
        // third entry is unselected.
        const bool selected = std::size_t(i) < state.SourceSelected.size() && state.SourceSelected[std::size_t(i)];
        m_list->item(i)->setSelected(selected);
    }
    if (m_list->currentRow() != state.CurrentSource)
        m_list->setCurrentRow(state.CurrentSource, QItemSelectionModel::NoUpdate);
}

void SourcesPage::ForwardSelection()
{
    std::vector<bool> selected;
    for (int i = 0; i < m_list->count(); ++i)
        selected.push_back(m_list->item(i)->isSelected());
    // currentRow is -1 when no entry is current.
    m_controller.lvwSource_SelectionChanged(selected, m_list->currentRow());
}

void SourcesPage::PopupSourceMenu()
{
    QPoint at = QCursor::pos();
    // From the keyboard, the menu opens at the bottom-left of the current entry, or at the
    // viewport's top-left when there is none. The flag is then reset, so the next popup follows
    // the mouse.
    if (m_menuFromKeyboard) {
        const QListWidgetItem* current = m_list->currentItem();
        const QRect entry = current ? m_list->visualItemRect(current) : QRect();
        at = m_list->viewport()->mapToGlobal(entry.isValid() ? entry.bottomLeft() : QPoint(0, 0));
    }
    m_menuFromKeyboard = false;
    m_menu->popup(at);
}

bool SourcesPage::ListKeyPressed(const QKeyEvent& key)
{
    // Shift+F10 counts only with Shift alone; Ctrl+Shift+F10, for example, goes on to the list.
    const bool menu = key.key() == Qt::Key_Menu || (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
    if (menu) {
        // Set before the controller is told, so a popup it asks for is placed at the entry rather
        // than at the mouse.
        m_menuFromKeyboard = true;
        m_controller.lvwSource_KeyDown(SourceListKey::Menu);
        return true;
    }
    // Delete with any modifier held is left to the list.
    if (key.key() == Qt::Key_Delete && key.modifiers() == Qt::NoModifier) {
        m_controller.lvwSource_KeyDown(SourceListKey::Delete);
        return true;
    }
    return false;
}

bool SourcesPage::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows an event; every other event goes on to its target through the base
    // call at the end.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        if (ListKeyPressed(*static_cast<QKeyEvent*>(event)))
            return true;
    } else if (watched == m_list && event->type() == QEvent::ContextMenu) {
        // The platform's own keyboard request for the menu, if it sends one: the key above
        // has already opened it.
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            return true;
    } else if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_controller.lvwSource_DblClick(); // the first press has already moved the focus mark
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Releases of any button are passed on but not swallowed, so the list still handles
            // them itself.
            m_controller.lvwSource_MouseUp(ButtonOf(static_cast<QMouseEvent*>(event)->button()));
        }
    } else if (watched == m_destination && event->type() == QEvent::MouseButtonDblClick) {
        m_controller.txtDestination_DblClick();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace karvel
