/*
 * Shows the journal's past runs in a single-selection list and lets the user open a run's log or
 * ask the controller to undo it. PastRunList m_runs holds the rows, the selection and which
 * actions are enabled, and the widgets only mirror it. Reload loads the journal and refills the
 * list. The list's current-item signal feeds the selection back into m_runs, and Apply then sets
 * the heading, the buttons and the focus from it. RunLogDialog is a modal, read-only view of one
 * log's text.
 */
#include "gui/wizard/PastRunsDialog.h"

#include "core/wizard/MainController.h"
#include "gui/controls/WindowFont.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace karvel {
namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Column indexes, in the order of the header labels set in the constructor; kFolders is the last
// column, the one that stretches.
enum Column
{
    kTime,
    kMode,
    kItems,
    kState,
    kFolders,
};

// About as wide and high as columns and lines of the font, leaving some of the screen free.
QSize SizeInCharacters(const QWidget& widget, int columns, int lines)
{
    const QFontMetrics metrics(widget.font());
    const QSize wanted(metrics.averageCharWidth() * columns, metrics.lineSpacing() * lines);
    // Each side is capped on its own. With a 7-pixel average width and 16-pixel line spacing, 130
    // columns by 20 lines asks for 910 by 320, and a screen 800 pixels wide gives 720 by 320.
    return wanted.boundedTo(widget.screen()->availableSize() * 0.9);
}

} // namespace

PastRunsDialog::PastRunsDialog(MainController& controller, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_controller(controller)
{
    setFont(WindowFont());
    setWindowTitle(QStringLiteral("Past Runs"));
    m_heading = new QLabel(this);
    m_list = new QTreeWidget(this);
    m_list->setAccessibleName(QStringLiteral("Past runs"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Mode"), QStringLiteral("Items"),
                             QStringLiteral("State"), QStringLiteral("Sources \u2192 Destination")});
    m_list->header()->setStretchLastSection(true);
    m_list->header()->setSectionsMovable(false);
    m_heading->setBuddy(m_list);

    m_showLog = new QPushButton(QStringLiteral("Show &Log"), this);
    m_showLog->setToolTip(QStringLiteral("Show the log kept of the selected run.."));
    m_undo = new QPushButton(QStringLiteral("&Undo..."), this);
    m_undo->setToolTip(QStringLiteral("Take the selected run back.."));
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setToolTip(QStringLiteral("Close the list of past runs.."));
    // Enter shows the log: the safe action, never the undo.
    m_showLog->setDefault(true);
    m_undo->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_showLog);
    buttons->addWidget(m_undo);
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Rows are added in m_runs.Rows() order, so an item's top-level index is its row index;
        // with no current item, -1 is selected.
        m_runs.Select(item ? m_list->indexOfTopLevelItem(item) : -1);
        Apply();
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { ShowSelectedLog(); });
    connect(m_showLog, &QPushButton::clicked, this, [this] { ShowSelectedLog(); });
    connect(m_undo, &QPushButton::clicked, this, [this] { UndoSelected(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    Reload();
    resize(SizeInCharacters(*this, 130, 20));
}

void PastRunsDialog::Reload()
{
    m_runs.Load();
    const int selected = m_runs.Selected();
    // Signals stay blocked while the list is cleared and refilled. Otherwise clearing would report
    // no current item, and the lambda would Select(-1), losing the selection read just before.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const PastRunRow& row : m_runs.Rows()) {
        auto* item = new QTreeWidgetItem(
            m_list, {Text(row.time), Text(row.mode), Text(row.items), Text(row.state), Text(row.folders)});
        item->setTextAlignment(kItems, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(kFolders, Text(row.details));
    }
    // The last column stretches to the dialog's width, so only the columns before it are sized to
    // their text.
    for (int column = kTime; column < kFolders; ++column)
        m_list->resizeColumnToContents(column);
    // The newest run is at hand: Enter shows its log.
    const int current = selected >= 0 ? selected : (m_runs.Rows().empty() ? -1 : 0);
    m_runs.Select(current);
    if (current >= 0)
        m_list->setCurrentItem(m_list->topLevelItem(current));
    // Setting the current item above did not reach the lambda because the signals are still
    // blocked, so Apply is called here instead.
    Apply();
}

void PastRunsDialog::Apply()
{
    // The leading & makes the heading's first character a mnemonic, and the list, as its buddy,
    // takes the focus.
    m_heading->setText(QStringLiteral("&") + Text(m_runs.Heading()));
    m_list->setEnabled(!m_runs.Rows().empty());
    m_showLog->setEnabled(m_runs.ShowLogEnabled());
    m_undo->setEnabled(m_runs.UndoEnabled());
    // Focus never rests on a control just disabled: Tab and Escape go on working.
    if (focusWidget() == nullptr || !focusWidget()->isEnabled())
        (m_list->isEnabled() ? static_cast<QWidget*>(m_list) : m_close)->setFocus(Qt::OtherFocusReason);
}

void PastRunsDialog::ShowSelectedLog()
{
    const PastRunRow* row = m_runs.SelectedRow();
    if (row == nullptr)
        return;
    // The log text is fetched by the run's id on each request, and the modal dialog returns here
    // once it is closed.
    RunLogDialog log(QStringLiteral("Log of the Run of ") + Text(row->time), Text(PastRunLogText(row->id)), this);
    log.exec();
}

void PastRunsDialog::UndoSelected()
{
    const PastRunRow* row = m_runs.SelectedRow();
    // A row that is not marked undoable is never passed on to the controller.
    if (row == nullptr || !row->undoable)
        return;
    // UndoPastRun returns true when the undo goes ahead; the dialog then closes as accepted.
    if (m_controller.UndoPastRun(row->id)) {
        accept(); // the undo goes on on the progress page
        return;
    }
    Reload(); // No, or the run changed meanwhile: show it as it is now
}

RunLogDialog::RunLogDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setFont(WindowFont());
    setWindowTitle(title);
    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setAccessibleName(QStringLiteral("Log"));
    m_log->setPlainText(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_log);
    layout->addWidget(buttons);
    m_log->setFocus(Qt::OtherFocusReason);
    resize(SizeInCharacters(*this, 100, 28));
}

} // namespace karvel
