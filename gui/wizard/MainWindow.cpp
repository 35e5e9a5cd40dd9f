/*
 * Builds the wizard's main window in designed twip coordinates and mirrors the controller's state
 * into it. The constructor lays out the header, a stack of three pages and the footer buttons,
 * registering each with Anchors so that resizing moves or stretches it; it then loads the
 * controller and shows its state. The controller calls back through methods such as StateChanged,
 * SetProgressValue and AppendLog, while buttons, timers, key presses and close requests are passed
 * on to the controller's handlers. Where the item count allows, progress is shown in thousandths
 * of an item, so the bar also moves within one long item.
 */
#include "gui/wizard/MainWindow.h"

#include "gui/Twips.h"
#include "gui/about/AboutWindow.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/Colours.h"
#include "gui/controls/HyperLink.h"
#include "gui/controls/MultiRule.h"
#include "gui/controls/PlacedControls.h"
#include "gui/controls/ProgressBarEx.h"
#include "gui/controls/SvgPicture.h"
#include "gui/controls/WindowFont.h"
#include "gui/wizard/OptionsPage.h"
#include "gui/wizard/PastRunsDialog.h"
#include "gui/wizard/ProgressPage.h"
#include "gui/wizard/SourcesPage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <algorithm>
#include <limits>

namespace karvel {
namespace {

// The options page's rows need more than the designed 3840 twips: the footer moves down by the
// difference, and the other pages give it to the source list and the log.
constexpr int kPagesHeight = kOptionsPageHeight;
// How far below its designed place the footer sits; the check below ties that shift to the main
// window's height in twips.
constexpr int kFooterShift = kPagesHeight - 3840;
static_assert(5760 + kFooterShift == kMainWindowHeightTwips, "the window holds the options page");

// Each item is split into 1000 steps on the bar; kMaxScaledItems is the largest count whose steps
// still fit an int32 (2147483647 / 1000 gives 2147483). Above it, the bar counts whole items.
constexpr std::int32_t kProgressSteps = 1000;
constexpr std::int32_t kMaxScaledItems = std::numeric_limits<std::int32_t>::max() / kProgressSteps;

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// The buttons at the bottom take their caption's first letter as their mnemonic; the pages'
// own controls keep clear of the letters of the captions these buttons show on their page.
QString WithMnemonic(const std::string& caption)
{
    return QStringLiteral("&") + Text(caption);
}

void ShowButton(QPushButton* button, const ButtonState& state)
{
    // Compared first, so an unchanged caption or tool tip is not set again on every state change.
    if (button->text() != WithMnemonic(state.Caption))
        button->setText(WithMnemonic(state.Caption));
    button->setEnabled(state.Enabled);
    if (button->toolTip() != Text(state.ToolTip))
        button->setToolTip(Text(state.ToolTip));
}

} // namespace

// Each service the options leave unset falls back to an instance the window holds itself.
MainWindow::MainWindow(MainWindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_shell(options.shell ? options.shell : &m_ownShell),
      m_messages(options.messages ? *options.messages : m_ownMessages),
      m_controller(*this, m_messages, options.chooser ? *options.chooser : m_ownChooser, *m_shell, m_clock, m_launcher)
{
    setFont(WindowFont());
    setWindowIcon(ProgramIcon());
    setWindowTitle(QStringLiteral("Karvel v2.00"));
    // The designed size is the smallest; a larger window gives its room to the source list and the log.
    resize(TwipSize(kMainWindowWidthTwips, kMainWindowHeightTwips));
    setMinimumSize(size());
    m_anchors = new Anchors(this);

    BuildHeader();
    m_pages = new QStackedWidget(this);
    m_pages->setGeometry(TwipRect(-150, 1200, 6840, kPagesHeight));
    m_sourcesPage = new SourcesPage(m_controller, m_pages);
    m_optionsPage = new OptionsPage(m_controller, m_pages);
    m_progressPage = new ProgressPage(m_pages);
    m_pages->addWidget(m_sourcesPage);
    m_pages->addWidget(m_optionsPage);
    m_pages->addWidget(m_progressPage);
    m_anchors->Add(m_pages, kFill);
    BuildButtons();

    // Statistics refresh every 75 ms, and each tick calls the launcher's Flush before the
    // controller's handler; files per second refresh once a second.
    m_statisticsTimer.setInterval(75);
    m_filesPerSecondTimer.setInterval(1000);
    connect(&m_statisticsTimer, &QTimer::timeout, this, [this] {
        m_launcher.Flush();
        m_controller.tmrStatistics_Timer();
    });
    connect(&m_filesPerSecondTimer, &QTimer::timeout, this, [this] { m_controller.tmrFilesPerSecond_Timer(); });

    m_controller.SetUserServices(options.services ? *options.services : m_ownServices);
    // Loaded before StateChanged, so the first display already shows the loaded state.
    m_controller.Form_Load(options.executableDirectory);
    StateChanged();
    // Centred on the primary screen's available area; with no screen, the window keeps its default
    // position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow()
{
    // The run and the pages use the controller: both go while it is still there.
    m_launcher.StopAndWait();
    // Releases a busy pointer that a run may have left, since the override cursor belongs to the
    // whole application.
    SetBusyPointer(false);
    delete m_pages;
}

void MainWindow::BuildHeader()
{
    // Placed partly above and left of the window, so that the band's edges fall outside the
    // visible area.
    auto* band = new QLabel(this);
    band->setGeometry(TwipRect(-450, -255, 7020, 1425));
    band->setAutoFillBackground(true);
    // White as designed where the theme's text reads on it; a dark theme's light text gets the
    // theme's own background for fields instead.
    QPalette bandPalette = band->palette();
    const QColor text = bandPalette.color(QPalette::WindowText);
    QColor behind = Qt::white;
    // For example, light text on a dark theme fails against white; the theme's Base colour is then
    // used if it reads, otherwise the Window colour.
    if (ContrastRatio(behind, text) < kReadableContrast)
        behind = ContrastRatio(bandPalette.color(QPalette::Base), text) >= kReadableContrast
                     ? bandPalette.color(QPalette::Base)
                     : bandPalette.color(QPalette::Window);
    bandPalette.setColor(QPalette::Window, behind);
    band->setPalette(bandPalette);
    m_anchors->Add(band, kGrowWide);
    auto* fadedLogo = new SvgPicture(QStringLiteral("logo-faded.svg"), this);
    fadedLogo->setGeometry(TwipRect(5070, -135, 1440, 1440));
    m_anchors->Add(fadedLogo, kMoveRight);
    auto* picture = new SvgPicture(QStringLiteral("karvel.svg"), this);
    picture->setGeometry(TwipRect(240, 225, 720, 720));
    m_title = new QLabel(QStringLiteral("Welcome"), this);
    m_title->setFont(WindowFont(8.25, true));
    m_title->move(Px(1125), Px(180));
    m_title->adjustSize();
    m_body = new QLabel(this);
    m_body->setWordWrap(true);
    m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Four lines of the fallback font need more room than the designed three lines of Tahoma:
    // the body reaches down to the rule under the header.
    m_body->setGeometry(Px(1140), Px(390), Px(5370), Px(1170) - Px(390));
    m_anchors->Add(m_body, kGrowWide);

    auto* headerRule = new MultiRule(this);
    headerRule->setGeometry(TwipRect(-540, 1170, 7245, 90));
    headerRule->SetOrientation(0);
    m_anchors->Add(headerRule, kGrowWide);
}

void MainWindow::BuildButtons()
{
    auto* footerRule = new MultiRule(this);
    footerRule->setGeometry(TwipRect(-1350, 5070 + kFooterShift, 8325, 120));
    footerRule->SetOrientation(0);
    m_anchors->Add(footerRule, kMoveDown | kGrowWide);

    auto* makerMark = new SvgPicture(QStringLiteral("maker.svg"), this);
    makerMark->setGeometry(TwipRect(210, 5310 + kFooterShift, 300, 240));
    makerMark->setToolTip(QStringLiteral("Vessmark Solutions"));
    m_makerLink = new HyperLink(this);
    HyperLinkProperties stored;
    stored.Caption = QStringLiteral("Vessmark Solutions");
    stored.OverrideClick = true;
    stored.HilightColour = kLinkHilight;
    m_makerLink->ReadProperties(stored);
    m_makerLink->move(Px(585), Px(5340 + kFooterShift));
    m_anchors->Add(makerMark, kMoveDown);
    m_anchors->Add(m_makerLink, kMoveDown);
    connect(m_makerLink, &HyperLink::MouseUp, this, [this] { m_controller.lnkVessmarkSolutions_MouseUp(); });

    m_previous = MakeControl<QPushButton>(this, QStringLiteral("&Previous"), QStringLiteral("Go back a step.."),
                                          TwipRect(2625, 5205 + kFooterShift, 1260, 450));
    m_next = MakeControl<QPushButton>(this, QStringLiteral("&Next"), QStringLiteral("Continue.."),
                                      TwipRect(3900, 5205 + kFooterShift, 1260, 450));
    m_cancel = MakeControl<QPushButton>(this, QStringLiteral("&Cancel"), QStringLiteral("Exit the application.."),
                                        TwipRect(5175, 5205 + kFooterShift, 1260, 450));
    // Next is the default button, and keyPressEvent also falls back to it for Enter.
    m_next->setDefault(true);
    for (QPushButton* button : {m_previous, m_next, m_cancel})
        m_anchors->Add(button, kMoveRight | kMoveDown);
    connect(m_previous, &QPushButton::clicked, this, [this] { m_controller.cmdPrevious_Click(); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_controller.cmdNext_Click(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_controller.cmdCancel_Click(); });
}

void MainWindow::StateChanged()
{
    // Everything the state holds is shown again: the window's caption and header, the three
    // buttons, the front page, and each page's own controls.
    const MainPageState& state = m_controller.State();
    setWindowTitle(Text(state.Caption));
    if (m_title->text() != Text(state.Title)) {
        m_title->setText(Text(state.Title));
        m_title->adjustSize();
    }
    m_body->setText(Text(state.Body));
    ShowButton(m_previous, state.Previous);
    ShowButton(m_next, state.Next);
    ShowButton(m_cancel, state.Cancel);
    m_pages->setCurrentIndex(state.FrontPage);
    m_sourcesPage->Apply(state);
    m_optionsPage->Apply(state);
    m_progressPage->ApplyStatistics(state.Statistics);
}

void MainWindow::StatisticsChanged()
{
    // Only the progress page's statistics are redrawn; captions and pages stay as they are.
    m_progressPage->ApplyStatistics(m_controller.State().Statistics);
}

void MainWindow::RepaintWindow()
{
    // Paints at once rather than queueing an update, so the change shows even while the caller
    // keeps the event loop busy.
    repaint();
}

void MainWindow::PumpEvents()
{
    // Handles pending events inside a long controller call, so input and painting are dealt with
    // in the meantime.
    QCoreApplication::processEvents();
}

void MainWindow::SetFocus(FocusTarget target)
{
    // Any target not named here means the undated bin name box.
    QWidget* widget = target == FocusTarget::AddDirectory   ? static_cast<QWidget*>(m_sourcesPage->AddDirectory())
                      : target == FocusTarget::Destination  ? m_sourcesPage->Destination()
                      : target == FocusTarget::CatchAllName ? m_optionsPage->CatchAllName()
                                                            : m_optionsPage->UndatedBinName();
    // A disabled control cannot take the focus, so the request is dropped.
    if (widget->isEnabled())
        widget->setFocus(Qt::OtherFocusReason);
}

void MainWindow::PopupSourceMenu()
{
    m_sourcesPage->PopupSourceMenu();
}

void MainWindow::StopStatisticsTimers()
{
    m_statisticsTimer.stop();
    m_filesPerSecondTimer.stop();
}

void MainWindow::ShowAbout()
{
    const Globals& globals = m_controller.GlobalValues();
    // The About box's links open through the same shell opener as the rest of the window.
    AboutWindow about(
        this,
        {Text(globals.HomePageURL), Text(globals.ForumURL), Text(globals.ProductPageURL), Text(globals.DonationURL)},
        [this](const QString& target) { m_shell->ShellOpen(target.toStdString()); });
    // Modal: exec returns when the box closes, and the box goes when this call ends.
    about.exec();
}

void MainWindow::ShowPastRuns()
{
    PastRunsDialog pastRuns(m_controller, this);
    pastRuns.exec();
}

void MainWindow::ClearProgressPage()
{
    ClearForRun();
}

void MainWindow::CloseWindow()
{
    // close() goes through closeEvent, so the controller can still refuse it.
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // During a run the controller stops it first and closes the window once it has ended.
    if (!m_controller.Form_QueryUnload()) {
        event->ignore();
        return;
    }
    // Unload runs only once the close has been allowed.
    m_controller.Form_Unload();
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the default button, or the button that has the focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused push button takes Enter, otherwise Next does, and only while it is enabled and
        // visible; the key is consumed either way.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* button = focused ? focused : m_next;
        if (button->isEnabled() && button->isVisible())
            button->click();
        return;
    }
    // Escape with any modifier held goes to the default handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_controller.Form_KeyEscape();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::ShowRunWarning(const std::string& text)
{
    // The user was asked before the start and chose to run without a journal; the log has it.
    if (m_controller.StartedWithoutJournal())
        return;
    // The stock no-undo box, with its text replaced by the run's own.
    MessageBoxText box = MessageFor(MessageId::WarnNoUndo);
    box.text = text;
    m_messages.ShowMessage(MessageId::WarnNoUndo, box);
}

void MainWindow::ClearForRun()
{
    m_progressPage->ClearLog();
    // Both counts and the fraction are reset, so the next run's bar starts from zero.
    m_progressMax = 0;
    m_progressValue = 0;
    m_itemFraction = 0;
    m_progressPage->Progress()->SetMax(0);
    m_progressPage->Progress()->SetValue(0);
}

void MainWindow::ShowCountingText(const std::string& text)
{
    m_controller.ShowCurrentFileText(text);
    m_progressPage->repaint();
}

void MainWindow::SetProgressMax(std::int32_t max)
{
    m_progressMax = max;
    // For example, a maximum of 250 items gives a bar of 250000 steps; a count above
    // kMaxScaledItems is shown unscaled.
    m_progressPage->Progress()->SetMax(max <= kMaxScaledItems ? max * kProgressSteps : max);
    ShowProgress();
}

void MainWindow::SetProgressValue(std::int32_t value)
{
    m_progressValue = value;
    // A new whole-item value drops any fraction left from the previous item.
    m_itemFraction = 0;
    ShowProgress();
}

void MainWindow::SetItemFraction(double fraction)
{
    m_itemFraction = std::clamp(fraction, 0.0, 1.0);
    ShowProgress();
}

void MainWindow::ShowProgress()
{
    // An unscaled bar has no room for fractions, so only whole items show.
    if (m_progressMax > kMaxScaledItems) {
        m_progressPage->Progress()->SetValue(m_progressValue);
        return;
    }
    // The fraction is scaled to at most 999, so a partly done item never reaches the next item's
    // mark; for example, value 3 and fraction 0.5 give 3000 + 499 = 3499. At the maximum the
    // fraction is ignored, so the bar ends exactly full.
    const auto within = static_cast<std::int32_t>(m_itemFraction * (kProgressSteps - 1));
    const std::int32_t value = m_progressValue * kProgressSteps + (m_progressValue < m_progressMax ? within : 0);
    m_progressPage->Progress()->SetValue(value);
}

void MainWindow::AppendLog(const QString& text)
{
    // The empty line that parts an undo from its run's log has nothing to part on a page of its own.
    if (m_progressPage->Log()->document()->isEmpty()) {
        // Leading newlines are stripped only while the log is still empty; later text is appended
        // unchanged.
        qsizetype first = 0;
        while (first < text.size() && text[first] == QLatin1Char('\n'))
            ++first;
        m_progressPage->AppendLog(text.mid(first));
        return;
    }
    m_progressPage->AppendLog(text);
}

void MainWindow::StartStatisticsTimers()
{
    m_statisticsTimer.start();
    m_filesPerSecondTimer.start();
}

void MainWindow::RunStatisticsTimersOnce()
{
    // Runs each handler once directly, as one tick, without starting the timers.
    m_controller.tmrStatistics_Timer();
    m_controller.tmrFilesPerSecond_Timer();
}

void MainWindow::SetBusyPointer(bool busy)
{
    // Guarded so that each setOverrideCursor is paired with exactly one restoreOverrideCursor,
    // since Qt stacks override cursors.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor); // busy, yet Stop and the log answer
    else
        QApplication::restoreOverrideCursor();
}

} // namespace karvel
