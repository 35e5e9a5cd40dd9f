/*
 * Builds the run page from controls placed in twips: a statistics frame of label pairs, a progress
 * bar and a read-only log. Anchors widen the frame and the bar, and let the log fill the rest when
 * the window grows. ApplyStatistics rewrites only the labels whose text changed. AppendLog adds
 * text at the end and keeps the reader's place in the scroll.
 */
#include "gui/wizard/ProgressPage.h"

#include "core/engine/RunLog.h"
#include "gui/Twips.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/Frame.h"
#include "gui/controls/PlacedControls.h"
#include "gui/controls/ProgressBarEx.h"
#include "gui/controls/WindowFont.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace karvel {
namespace {

// The labels sit at fixed points without a layout, so each one is resized to fit a new text; an
// unchanged text is left alone, which avoids a relayout on every update.
void ShowSized(QLabel* label, const std::string& text)
{
    const QString wanted = QString::fromStdString(text);
    if (label->text() == wanted)
        return;
    label->setText(wanted);
    label->adjustSize();
}

} // namespace

ProgressPage::ProgressPage(QWidget* parent) : QWidget(parent)
{
    resize(TwipSize(6840, 3840)); // as designed; a larger window gives the log its room
    auto* anchors = new Anchors(this);
    auto* statistics = new Frame(QStringLiteral("Statistics"), this);
    statistics->setGeometry(TwipRect(330, 90, 6195, 1065));
    MakeLabel(statistics, QStringLiteral("File Progress"), 195, 240, true);
    m_fileProgress = MakeLabel(statistics, QStringLiteral("0"), 1440, 240, false);
    MakeLabel(statistics, QStringLiteral("Files/Second"), 3885, 240, true);
    m_filesPerSecond = MakeLabel(statistics, QStringLiteral("0"), 5115, 240, false);
    MakeLabel(statistics, QStringLiteral("Processed"), 195, 480, true);
    m_processed = MakeLabel(statistics, QStringLiteral("0 KB"), 1440, 480, false);
    MakeLabel(statistics, QStringLiteral("Elapsed"), 3885, 480, true);
    m_elapsed = MakeLabel(statistics, QStringLiteral("00:00:00"), 5115, 480, false);
    MakeLabel(statistics, QStringLiteral("Current File"), 195, 720, true);
    m_currentFile = MakeLabel(statistics, QStringLiteral("---"), 1440, 720, false);
    // The current-file label gets a fixed width instead, so ApplyStatistics can elide its text to
    // fit.
    m_currentFile->setGeometry(TwipRect(1440, 720, 4650, 195));
    // Holds the full, unelided text, since the label itself may show a shortened one.
    m_currentFileText = m_currentFile->text();

    m_progress = new ProgressBarEx(this);
    m_progress->setGeometry(TwipRect(330, 1215, 6195, 375));
    ProgressBarExProperties stored;
    // The bar starts empty, with no range, until a run sets one.
    stored.Max = 0;
    stored.Value = 0;
    m_progress->ReadProperties(stored);
    m_progress->setToolTip(QStringLiteral("Current progress.."));
    m_progress->setAccessibleName(QStringLiteral("Progress"));

    m_log = new QPlainTextEdit(this);
    m_log->setGeometry(TwipRect(330, 1635, 6195, 2040));
    m_log->setReadOnly(true);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setAccessibleName(QStringLiteral("Log"));
    anchors->Add(statistics, kGrowWide);
    (new Anchors(statistics))->Add(m_currentFile, kGrowWide);
    anchors->Add(m_progress, kGrowWide);
    anchors->Add(m_log, kFill);
}

void ProgressPage::resizeEvent(QResizeEvent* /*event*/)
{
    // The bar keeps its picture through a resize; a wider one draws its value again at once.
    m_progress->Refresh();
}

void ProgressPage::ApplyStatistics(const StatisticsLabels& labels)
{
    ShowSized(m_fileProgress, labels.FileProgress);
    ShowSized(m_filesPerSecond, labels.FilesPerSecond);
    ShowSized(m_processed, labels.Processed);
    ShowSized(m_elapsed, labels.Elapsed);
    // A fixed box: a long name loses its middle rather than its end; the tooltip has it whole.
    // Control characters show escaped, as in the log: a line break would take a second line.
    const QString current = QString::fromStdString(EscapeForLog(labels.CurrentFile));
    // Compared with the kept full text, not the label's text, which may be elided; an unchanged
    // name costs nothing.
    if (current != m_currentFileText) {
        m_currentFileText = current;
        m_currentFile->setText(
            m_currentFile->fontMetrics().elidedText(current, Qt::ElideMiddle, m_currentFile->width()));
        m_currentFile->setToolTip(current);
    }
}

void ProgressPage::AppendLog(const QString& text)
{
    QScrollBar* bar = m_log->verticalScrollBar();
    // Being at the bottom means following. With maximum 500 and value 500, new text that raises
    // the maximum to 540 scrolls to 540; at value 200 the view stays at 200.
    const bool following = bar->value() >= bar->maximum();
    const int kept = bar->value();
    // A separate cursor inserts at the document's end whatever the user has selected, and adds no
    // line break of its own.
    QTextCursor end(m_log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    bar->setValue(following ? bar->maximum() : kept);
}

void ProgressPage::ClearLog()
{
    m_log->clear();
}

} // namespace karvel
