/*
 * Drives the wizard window. Each button, key and timer handler changes the page state m_page and
 * calls Changed, and the steps advance through ShowStep, which also records the current step.
 * Leaving the options page runs the start checks, then hands a SieveJob built from the page to the
 * launcher, whose completion callback RunFinished shows the Finished or Aborted page. An undo goes
 * the same way through StartUndo and UndoFinished. While m_runOn is set, Next acts as Stop by
 * raising m_run.StopRequested, and a request to close the window waits for the run to end.
 */
#include "core/wizard/MainController.h"

#include "core/engine/Locale.h"
#include "core/system/MiscFunctions.h"
#include "core/wizard/AboutTexts.h"
#include "core/wizard/KeepSorting.h"
#include "core/wizard/PastRuns.h"
#include "core/wizard/RunChecks.h"

namespace karvel {
namespace {

constexpr const char* kStepZeroBody = "Select the source directories you would like to sort the files and directories "
                                      "from, and then select the directory that these items to be placed into.";
constexpr const char* kStepOneBody = "Select the type of directory sorting you would like, the items you would like "
                                     "to be processed, followed by if the items should be moved or just copied to "
                                     "their destination.";
constexpr const char* kStepTwoBody = "Sieving the selected source items...";
constexpr const char* kStepThreeBody = "The sieving operation has completed. Please take a look at the Destination "
                                       "directory to see if things have been sieved as expected.";
// A run with failures must not read as a plain success.
std::string FailedRunBody(std::int32_t failed)
{
    // For example, 1 gives "... but 1 item could not be taken. The log lists it." Any other count
    // uses the plural text.
    return "The sieving operation has completed, but " + GroupDigits(failed) +
           (failed == 1 ? " item could not be taken. The log lists it."
                        : " items could not be taken. The log lists them.");
}
constexpr const char* kStoppingBody = "Stopping... The item in progress is left whole in its source.";
// A late click on "Stop", or one more Enter, must not land on "Finish" and close the log.
constexpr std::int64_t kFinishGuardMs = 500;
constexpr const char* kStepFourBody = "The sieving operation has been aborted.";
constexpr const char* kUndoingBody = "Putting back what the run did...";
constexpr const char* kNewRunCaption = "New Run";
constexpr const char* kNewRunToolTip = "Start again from the first page, with the sources and options as they are..";
constexpr const char* kUndoStoppingBody = "Stopping... What has not gone back yet stays where the run put it.";

// Only a count of exactly 1 is singular: 0 gives "0 items".
std::string ItemCount(std::int32_t count)
{
    return GroupDigits(count) + (count == 1 ? " item" : " items");
}

std::string UndoneBody(const UndoOutcome& outcome)
{
    // 1 gives "1 item was put back."; 3 gives "3 items were put back.".
    std::string body =
        outcome.itemsPutBack == 1 ? "1 item was put back." : ItemCount(outcome.itemsPutBack) + " were put back.";
    // With 5 put back, 2 left and the undo stopped, the text reads: "5 items were put back. 2
    // items could not be put back and stay where the run put them: the log says why. Undo again to
    // put back the rest."
    if (outcome.itemsLeft > 0)
        body.append(" ")
            .append(ItemCount(outcome.itemsLeft))
            .append(outcome.itemsLeft == 1 ? " could not be put back and stays where the run put it"
                                           : " could not be put back and stay where the run put them")
            .append(": the log says why.");
    if (outcome.stopped)
        body += " Undo again to put back the rest.";
    return body;
}

} // namespace

// Only references are kept, so every collaborator must outlive the controller.
MainController::MainController(WizardView& view, MessageBoxes& messages, FolderChooser& chooser, ShellOpener& shell,
                               const Clock& clock, RunLauncher& launcher)
    : m_view(view), m_messages(messages), m_chooser(chooser), m_shell(shell), m_clock(clock), m_launcher(launcher)
{
}

MessageAnswer MainController::Show(MessageId id)
{
    return m_messages.ShowMessage(id, MessageFor(id));
}

void MainController::Form_Load(const std::string& executableDirectory)
{
    // The globals are built before the settings are loaded, because LoadSettings reads the ini
    // path from them.
    m_page.Caption = MainWindowCaption();
    InitialiseGlobals(executableDirectory);
    LoadSettings();
    // A greyed box counts as on, as it does everywhere the page's boxes are read.
    m_watchOn = m_page.KeepSorting != CheckBoxState::Clear;
    UpdateSourceButtons();
    // The loaded catch-all choice may equal the designed one, so no click handling ran for it.
    ApplyCatchAllRules();
    Changed();
}

bool MainController::Form_QueryUnload()
{
    if (!m_runOn) {
        return true;
    }
    // A run is on: let it end as aborted, then close (RunFinished).
    m_run.StopRequested = true;
    // The close is refused now. RunFinished or UndoFinished closes the window once the launcher
    // reports the end.
    m_closeWhenRunEnds = true;
    return false;
}

void MainController::Form_Unload()
{
    // The statistics timers stop before the save, so no timer tick runs after it.
    m_view.StopStatisticsTimers();
    SaveSettings();
}

void MainController::InitialiseGlobals(const std::string& executableDirectory)
{
    m_globals = MakeGlobals(executableDirectory);
    // Clears any stop left over from an earlier request.
    m_run.StopRequested = false;
}

void MainController::LoadSettings()
{
    karvel::LoadSettings(*this, m_globals.IniPath);
    Changed();
}

void MainController::LoadSettingsFile(const std::string& iniPath)
{
    // A file loaded later also refreshes the source buttons and the catch-all rules. At startup,
    // Form_Load does that after LoadSettings.
    karvel::LoadSettings(*this, iniPath);
    UpdateSourceButtons();
    ApplyCatchAllRules();
    Changed();
}

void MainController::SaveSettings()
{
    // A save that fails goes unnoticed; the file then keeps its previous content whole.
    karvel::SaveSettings(*this, m_globals.IniPath);
}

void MainController::RecordStep(WizardStep step)
{
    m_page.Step = step;
    // Tag keeps the step's enum value as text, next to Step.
    m_page.Tag = std::to_string(static_cast<int>(step));
}

void MainController::ShowStep(WizardStep step)
{
    switch (step) {
    case WizardStep::Sources:
        m_page.Previous.Enabled = false;
        m_page.FrontPage = 0;
        m_page.Title = "Welcome";
        m_page.Body = kStepZeroBody;
        m_page.Next.Caption = "Next";
        Changed();
        m_view.PumpEvents();
        RecordStep(step);
        break;
    case WizardStep::Options:
        m_page.Previous.Enabled = true;
        m_page.FrontPage = 1;
        m_page.Next.Caption = "Start";
        m_page.Title = "Set Options";
        m_page.Body = kStepOneBody;
        Changed();
        m_view.PumpEvents();
        RecordStep(step);
        break;
    case WizardStep::Progress:
        m_page.Previous.Enabled = true;
        Changed();
        // When a check refuses, the step is not recorded: the page stays on Options with Previous
        // enabled.
        if (!StartChecks()) {
            return;
        }
        m_page.FrontPage = 2;
        m_page.Next.Caption = "Stop";
        // m_runOn is set before events are pumped. A close during the pump is therefore deferred
        // by Form_QueryUnload, and is caught just below.
        m_runOn = true;
        m_page.Cancel.Enabled = false;
        m_page.Title = "Please Wait";
        m_page.Body = kStepTwoBody;
        Changed();
        m_view.RepaintWindow();
        RecordStep(step);
        m_page.Previous.Enabled = false;
        Changed();
        m_view.PumpEvents();
        if (m_closeWhenRunEnds) {
            RunFinished({true, ""}); // the window was closed before the run began
            return;
        }
        // The callback captures this, so the controller must still exist when the launcher calls
        // it.
        m_launcher.Start(ReadSieveJob(), m_run, [this](const RunEnd& end) { RunFinished(end); });
        break;
    case WizardStep::Finished:
        m_runOn = false;
        m_page.Next.Caption = "Finish";
        m_page.Next.Enabled = true;
        m_page.Cancel.Enabled = false;
        m_page.Title = "Operation Complete!";
        // Any failed item replaces the plain success text.
        m_page.Body = m_run.ItemsFailed > 0 ? FailedRunBody(m_run.ItemsFailed) : kStepThreeBody;
        OfferUndo(m_runTookSomething);
        OfferNewRun();
        Changed();
        m_view.PumpEvents();
        RecordStep(step);
        break;
    case WizardStep::Aborted:
        m_runOn = false;
        m_page.Next.Caption = "Finish";
        m_page.Title = "Operation Aborted";
        m_page.Body = kStepFourBody;
        OfferUndo(m_runTookSomething);
        OfferNewRun();
        Changed();
        m_view.PumpEvents();
        RecordStep(step);
        break;
    case WizardStep::Undoing:
        m_runOn = true;
        m_page.FrontPage = 2;
        m_page.Previous.Enabled = false;
        // Next stays enabled as Stop, and cmdNext_Click turns a click into a stop request.
        m_page.Next = {"Stop", true, "Stop putting back: what has not gone back yet stays where the run put it.."};
        m_page.Cancel.Enabled = false;
        m_page.Title = "Please Wait";
        m_page.Body = kUndoingBody;
        Changed();
        m_view.RepaintWindow();
        RecordStep(step);
        break;
    case WizardStep::Undone:
        m_runOn = false;
        // The title and body were already set by UndoFinished; only the buttons change here.
        m_page.Next = {"Finish", true, "Continue.."};
        OfferNewRun();
        Changed();
        m_view.PumpEvents();
        RecordStep(step);
        break;
    }
}

void MainController::OfferUndo(bool enabled)
{
    m_page.Cancel = {kUndoCaption, enabled, kUndoToolTip};
}

void MainController::OfferNewRun()
{
    m_page.Previous = {kNewRunCaption, true, kNewRunToolTip};
}

bool MainController::PastFinishGuard() const
{
    // If a run ended at 10000 ms, a click at 10300 (300 < 500) is ignored and one at 10500 is
    // taken.
    return m_clock.SteadyMilliseconds() - m_runEndedMs >= kFinishGuardMs;
}

void MainController::ApplyKeepSorting()
{
    // A stopped or undone run is no consent to sort on: only one that went to its end starts
    // the watch; clearing the box stops it after any run.
    const bool ticked = m_page.KeepSorting != CheckBoxState::Clear && m_page.Step == WizardStep::Finished;
    // A ticked box after an aborted or undone run leaves the watch as it is. Without a services
    // object, the box has no effect at all.
    if (m_services != nullptr && (ticked || m_page.KeepSorting == CheckBoxState::Clear))
        m_watchOn = karvel::ApplyKeepSorting(ticked, m_watchOn, {*this, m_globals, *m_services, m_messages});
}

void MainController::StartAgain()
{
    // The run's page forgets the run; the sources, the destination and the options stay.
    m_journalId.clear();
    // The buttons go back to a fresh page's values, replacing Undo and New Run.
    m_runTookSomething = false;
    m_page.Previous = MainPageState{}.Previous;
    m_page.Next = MainPageState{}.Next;
    m_page.Cancel = MainPageState{}.Cancel;
    m_page.Statistics = {};
    ShowStep(WizardStep::Sources);
    UpdateSourceButtons(); // a source may have gone with the run
}

void MainController::UndoRun()
{
    const std::optional<RunSummary> run = FindRun(m_journalId);
    // A run whose journal is no longer found can't be undone, so the Undo button is greyed.
    if (!run) {
        OfferUndo(false);
        Changed();
        return;
    }
    if (AskUndo(*run))
        StartUndo(run->id);
}

bool MainController::UndoPastRun(const std::string& runId)
{
    // Read again: the run may have been taken back, or be running, since the list was shown.
    const std::optional<RunSummary> run = FindRun(runId);
    // The id is compared again so that only the exact run that was asked about is undone.
    if (m_runOn || !run || run->id != runId || !CanUndo(*run) || !AskUndo(*run))
        return false;
    // The progress page shows the undo alone, not a run this window showed before.
    m_journalId = run->id;
    // This makes the Undo button available again should the undo be stopped.
    m_runTookSomething = true;
    m_page.Statistics = {};
    m_view.ClearProgressPage();
    StartUndo(run->id);
    return true;
}

bool MainController::AskUndo(const RunSummary& run)
{
    const std::string question = UndoQuestionText(run);
    MessageBoxText box = MessageFor(MessageId::AskUndoRun);
    box.text = question;
    return m_messages.ShowMessage(MessageId::AskUndoRun, box) == MessageAnswer::Yes;
}

void MainController::StartUndo(const std::string& runId)
{
    // A Stop pressed during the run leaves the flag raised, and it is cleared here so the undo
    // does not stop at once.
    m_run.StopRequested = false;
    ShowStep(WizardStep::Undoing);
    m_launcher.StartUndo({runId, false}, m_run, [this](const UndoOutcome& outcome) { UndoFinished(outcome); });
}

void MainController::UndoFinished(const UndoOutcome& outcome)
{
    m_runEndedMs = m_clock.SteadyMilliseconds();
    if (!outcome.found) {
        m_page.Title = "Undo Failed";
        m_page.Body = "The run's journal could not be read: nothing was put back.";
    } else {
        // Stopped outranks items left: 4 back, 1 left and stopped gives "Undo Aborted"; not
        // stopped gives "Undo Incomplete"; none left gives "Undo Complete!".
        m_page.Title = outcome.stopped ? "Undo Aborted" : outcome.itemsLeft > 0 ? "Undo Incomplete" : "Undo Complete!";
        m_page.Body = UndoneBody(outcome);
    }
    // A stopped undo can be run again to finish; one that went to its end has nothing left to do.
    OfferUndo(outcome.found && outcome.stopped);
    ShowStep(WizardStep::Undone);
    if (m_closeWhenRunEnds) {
        m_view.CloseWindow();
    }
}

void MainController::RunFinished(const RunEnd& end)
{
    m_runEndedMs = m_clock.SteadyMilliseconds();
    m_journalId = end.journalId;
    // A run that took nothing (all left, all failed, stopped at once) has nothing to undo.
    const std::optional<RunSummary> run = m_journalId.empty() ? std::nullopt : FindRun(m_journalId);
    // Only a run that FindRun still finds and CanUndo accepts offers Undo. An empty journal id
    // skips the lookup.
    m_runTookSomething = run && CanUndo(*run);
    ShowStep(end.stopped ? WizardStep::Aborted : WizardStep::Finished);
    if (m_closeWhenRunEnds) {
        m_view.CloseWindow();
    }
}

void MainController::cmdNext_Click()
{
    if (m_runOn) {
        m_run.StopRequested = true;
        // The run may be in the middle of a large file: show at once that the stop is heard.
        const char* stopping = m_page.Step == WizardStep::Undoing ? kUndoStoppingBody : kStoppingBody;
        // The body is set and redrawn only on the first Stop click; further clicks only raise the
        // flag again.
        if (m_page.Body != stopping) {
            m_page.Body = stopping;
            Changed();
        }
        return;
    }
    switch (m_page.Step) {
    case WizardStep::Sources:
        if (LeaveStepZeroChecks()) {
            ShowStep(WizardStep::Options);
        }
        break;
    case WizardStep::Options:
        ShowStep(WizardStep::Progress);
        break;
    case WizardStep::Finished:
    case WizardStep::Aborted:
    case WizardStep::Undone:
        // This guards against a Stop or Enter that arrives just after the run ends.
        if (PastFinishGuard()) {
            ApplyKeepSorting();
            m_view.CloseWindow();
        }
        break;
    case WizardStep::Progress:
    case WizardStep::Undoing:
        break;
    }
}

void MainController::cmdPrevious_Click()
{
    // On the end pages Previous shows "New Run", which StartAgain handles after the same
    // half-second guard. While a run or undo is on it does nothing.
    switch (m_page.Step) {
    case WizardStep::Finished:
    case WizardStep::Aborted:
    case WizardStep::Undone:
        // "New Run"; a late click meant for "Stop" must not start over either.
        if (!m_runOn && PastFinishGuard())
            StartAgain();
        return;
    case WizardStep::Progress:
    case WizardStep::Undoing:
        return;
    case WizardStep::Sources:
    case WizardStep::Options:
        break;
    }
    // From Options this goes back to the sources page; on the sources page it shows that page
    // again.
    ShowStep(WizardStep::Sources);
}

void MainController::cmdCancel_Click()
{
    // The caption tells Undo apart from a plain Cancel. A greyed Undo, or any click while a run is
    // on, does nothing.
    if (m_page.Cancel.Caption == kUndoCaption) {
        if (m_page.Cancel.Enabled && !m_runOn)
            UndoRun();
        return;
    }
    m_view.CloseWindow();
}

void MainController::Form_KeyEscape()
{
    if (m_runOn)
        return;
    switch (m_page.Step) {
    case WizardStep::Sources:
    case WizardStep::Options:
        cmdCancel_Click();
        break;
    case WizardStep::Finished:
    case WizardStep::Aborted:
    case WizardStep::Undone:
        // This still passes through the Finish guard and the keep-sorting step in cmdNext_Click.
        cmdNext_Click(); // "Finish"; Cancel's place holds Undo there
        break;
    case WizardStep::Progress:
    case WizardStep::Undoing:
        break;
    }
}

void MainController::lnkVessmarkSolutions_MouseUp()
{
    m_view.ShowAbout();
}

void MainController::cmdPastRuns_Click()
{
    if (!m_runOn)
        m_view.ShowPastRuns();
}

bool MainController::Refused(std::optional<MessageId> refusal, std::optional<FocusTarget> focus)
{
    // No refusal means the check passed. A refusal shows its message and, when a target is given,
    // moves the focus there.
    if (!refusal) {
        return false;
    }
    Show(*refusal);
    if (focus) {
        m_view.SetFocus(*focus);
    }
    return true;
}

bool MainController::LeaveStepZeroChecks()
{
    // Checked in order, sources first; the first refusal stops the rest.
    if (Refused(CheckSourcesGiven(m_page.Sources), FocusTarget::AddDirectory) ||
        Refused(CheckDestinationGiven(m_page.Destination), FocusTarget::Destination)) {
        return false;
    }
    const auto pump = [this] { m_view.PumpEvents(); };
    auto refusal = CheckDestinationWritable(m_page.Destination, pump);
    // A missing destination is offered for creation. No leaves the focus on the destination. Yes
    // makes it and checks again. A failed make is reported as not writable.
    if (refusal == MessageId::AskMakeDestination) {
        if (Show(*refusal) != MessageAnswer::Yes) {
            m_view.SetFocus(FocusTarget::Destination);
            return false;
        }
        refusal = MakeDestination(m_page.Destination) ? CheckDestinationWritable(m_page.Destination, pump)
                                                      : MessageId::WarnDestinationNotWritable;
    }
    return !Refused(refusal, FocusTarget::Destination);
}

bool MainController::StartChecks()
{
    if (!ValidateOptions()) {
        return false;
    }
    // A greyed box counts as ticked.
    const auto on = [](CheckBoxState state) { return state != CheckBoxState::Clear; };
    // Checked in order: catch-all name, undated bin name, then the items to process. The first
    // refusal ends the checks.
    if (Refused(CheckCatchAllName(m_page.DirectoryCreation, m_page.CatchAllName), FocusTarget::CatchAllName) ||
        Refused(CheckUndatedBinName(m_page.DirectoryCreation == DirectoryMode::ByDate && UndatedBinChosen(),
                                    m_page.UndatedBinName),
                FocusTarget::UndatedBinName) ||
        Refused(
            CheckItemsSelected(on(m_page.ProcessFiles), on(m_page.ProcessFolders), on(m_page.ProcessFilesSubDirs)))) {
        return false;
    }
    // The journal question comes first. Only a Move also needs its own confirmation; a Copy skips
    // it.
    return AcceptsRunWithoutJournal() &&
           (m_page.Mode != TransferMode::Move || Show(MessageId::AskConfirmMove) == MessageAnswer::Yes);
}

bool MainController::AcceptsRunWithoutJournal()
{
    // Asked before the run, not told after it: without a journal nothing can be taken back.
    m_startedWithoutJournal = false;
    // An empty reason means the journal can be kept and no question is asked.
    const std::string why = JournalProblem();
    if (why.empty())
        return true;
    const std::string text = StartWithoutJournalText(why);
    MessageBoxText box = MessageFor(MessageId::AskStartWithoutJournal);
    box.text = text;
    m_startedWithoutJournal = m_messages.ShowMessage(MessageId::AskStartWithoutJournal, box) == MessageAnswer::Yes;
    return m_startedWithoutJournal;
}

bool MainController::ValidateOptions()
{
    // The mask is cleaned in place before it is checked. A bad mask always stops the start, even
    // after the default has been put back, so the user then clicks Start again.
    StripInvalidNameChars(m_page.DateMask);
    Changed();
    if (CheckDateMask(m_page.DirectoryCreation, m_page.DateMask)) {
        if (Show(MessageId::AskDefaultDateFormat) == MessageAnswer::Yes) {
            m_page.DateMask = kDefaultDateMask;
            Changed();
        }
        return false;
    }
    // The file-system root and every mount point stand for the root of a drive.
    return !Refused(CheckNoRootSource(m_page.Sources));
}

SieveJob MainController::ReadSieveJob() const
{
    SieveJob job;
    // This is always true on this platform.
    job.EnhancedFileIO = IsWindowsNT();
    job.DirectoryMode = m_page.DirectoryCreation;
    job.UseCatchAll = m_page.CatchAllOption == NonMatchingItems::CatchAll;
    job.CatchAllName = m_page.CatchAllName;
    // A greyed box counts as ticked, as it does for the start checks.
    job.ProcessFiles = m_page.ProcessFiles != CheckBoxState::Clear;
    job.ProcessFolders = m_page.ProcessFolders != CheckBoxState::Clear;
    job.MoveItems = m_page.Mode == TransferMode::Move;
    job.DateMask = m_page.DateMask;
    job.UseDateTaken = m_page.DateTaken != CheckBoxState::Clear;
    job.VideoClock = m_page.VideoClock;
    // Only a bin the page shows as chosen: a ticked box under a cleared taken-date box is off.
    if (job.DirectoryMode == DirectoryMode::ByDate && UndatedBinChosen())
        job.UndatedBin = m_page.UndatedBinName;
    job.OnClash = m_page.OnClash;
    job.Destination = m_page.Destination;
    // Only the job's copy gets the trailing "/"; the page keeps the destination as the user typed
    // it.
    AddBackslash(job.Destination);
    job.Sources = m_page.Sources;
    return job;
}

void MainController::tmrStatistics_Timer()
{
    UpdateStatistics(m_run, m_page.Statistics);
    m_view.StatisticsChanged();
}

void MainController::tmrFilesPerSecond_Timer()
{
    // The rate is worked out against the clock's current time, on the same scale as the run's
    // start time.
    UpdateFilesPerSecond(m_run, m_clock.SteadyMilliseconds(), m_page.Statistics);
    m_view.StatisticsChanged();
}

void MainController::ShowCurrentFileText(const std::string& text)
{
    m_page.Statistics.CurrentFile = text;
    m_view.StatisticsChanged();
}

} // namespace karvel
