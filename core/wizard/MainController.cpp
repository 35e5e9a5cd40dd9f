#include "core/wizard/MainController.h"

#include "core/system/MiscFunctions.h"
#include "core/wizard/AboutTexts.h"
#include "core/wizard/RunChecks.h"

namespace karvel {
namespace {

constexpr const char* kStepZeroBody = "Select the source directories you would like to sort the files and directories "
                                      "from, and then select the directory that these items to be placed into. "
                                      "Benchmarking isn't currently implemented.";
constexpr const char* kStepOneBody = "Select the type of directory sorting you would like, the items you would like "
                                     "to be processed, followed by if the items should be moved or just copied to "
                                     "their destination.";
constexpr const char* kStepTwoBody = "Sieving the selected source items...";
constexpr const char* kStepThreeBody = "The sieving operation has completed. Please take a look at the Destination "
                                       "directory to see if things have been sieved as expected.";
constexpr const char* kStepFourBody = "The sieving operation has been aborted.";
constexpr const char* kDefaultDateMask = "dd-mm-yyyy";

} // namespace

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
    m_state.Caption = MainWindowCaption();
    InitialiseGlobals(executableDirectory);
    LoadSettings();
    UpdateSourceButtons();
    // The loaded catch-all choice may equal the designed one, so no click handling ran for it.
    ApplyCatchAllRules();
    Changed();
}

bool MainController::Form_QueryUnload()
{
    if (m_state.Tag != "2") {
        return true;
    }
    // A run is on: let it end as aborted, then close (RunFinished).
    m_run.StopRequested = true;
    m_closeWhenRunEnds = true;
    return false;
}

void MainController::Form_Unload()
{
    m_view.StopStatisticsTimers();
    SaveSettings();
}

void MainController::InitialiseGlobals(const std::string& executableDirectory)
{
    m_globals = MakeGlobals(executableDirectory);
    m_run.StopRequested = false;
}

void MainController::LoadSettings()
{
    karvel::LoadSettings(*this, m_globals.IniPath);
    Changed();
}

void MainController::LoadSettingsFile(const std::string& iniPath)
{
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

void MainController::ShowStep(int step)
{
    switch (step) {
    case 0:
        m_state.Previous.Enabled = false;
        m_state.FrontPage = 0;
        m_state.Title = "Welcome";
        m_state.Body = kStepZeroBody;
        m_state.Next.Caption = "Next";
        Changed();
        m_view.PumpEvents();
        m_state.Tag = std::to_string(step);
        break;
    case 1:
        m_state.Previous.Enabled = true;
        m_state.FrontPage = 1;
        m_state.Next.Caption = "Start";
        m_state.Title = "Set Options";
        m_state.Body = kStepOneBody;
        Changed();
        m_view.PumpEvents();
        m_state.Tag = std::to_string(step);
        break;
    case 2:
        m_state.Previous.Enabled = true;
        Changed();
        if (!StartChecks()) {
            return;
        }
        m_state.FrontPage = 2;
        m_state.Next.Caption = "Stop";
        m_state.Cancel.Enabled = false;
        m_state.Title = "Please Wait";
        m_state.Body = kStepTwoBody;
        Changed();
        m_view.RepaintWindow();
        m_state.Tag = std::to_string(step);
        m_state.Previous.Enabled = false;
        Changed();
        m_view.PumpEvents();
        if (m_closeWhenRunEnds) {
            RunFinished(true); // the window was closed before the run began
            return;
        }
        m_launcher.Start(ReadSieveJob(), m_run, [this](bool stopped) { RunFinished(stopped); });
        break;
    case 3:
        m_state.Next.Caption = "Finish";
        m_state.Next.Enabled = true;
        m_state.Cancel.Enabled = false;
        m_state.Title = "Operation Complete!";
        m_state.Body = kStepThreeBody;
        Changed();
        m_view.PumpEvents();
        m_state.Tag = std::to_string(step);
        break;
    case 4:
        m_state.Next.Caption = "Finish";
        m_state.Title = "Operation Aborted";
        m_state.Body = kStepFourBody;
        Changed();
        m_view.PumpEvents();
        m_state.Tag = std::to_string(step);
        break;
    default:
        break;
    }
}

void MainController::RunFinished(bool stopped)
{
    ShowStep(stopped ? 4 : 3);
    if (m_closeWhenRunEnds) {
        m_view.CloseWindow();
    }
}

void MainController::cmdNext_Click()
{
    if (m_state.Next.Caption == "Stop") {
        m_run.StopRequested = true;
        return;
    }
    switch (ParseLeadingNumber(m_state.Tag)) {
    case 0:
        if (LeaveStepZeroChecks()) {
            ShowStep(1);
        }
        break;
    case 1:
        ShowStep(2);
        break;
    case 3:
    case 4:
        m_view.CloseWindow();
        break;
    default:
        break;
    }
}

void MainController::cmdPrevious_Click()
{
    ShowStep(0);
}

void MainController::cmdCancel_Click()
{
    m_view.CloseWindow();
}

void MainController::lnkVessmarkSolutions_MouseUp()
{
    m_view.ShowAbout();
}

bool MainController::Refused(std::optional<MessageId> refusal, std::optional<FocusTarget> focus)
{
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
    return !Refused(CheckSourcesGiven(m_state.Sources), FocusTarget::AddDirectory) &&
           !Refused(CheckDestinationGiven(m_state.Destination), FocusTarget::Destination) &&
           !Refused(CheckDestinationWritable(m_state.Destination, [this] { m_view.PumpEvents(); }),
                    FocusTarget::Destination);
}

bool MainController::StartChecks()
{
    if (!ValidateOptions()) {
        return false;
    }
    const auto mode = static_cast<DirectoryMode>(m_state.DirectoryCreation);
    if (Refused(CheckCatchAllName(mode, m_state.CatchAllName), FocusTarget::CatchAllName) ||
        Refused(CheckItemsSelected(m_state.ProcessFiles != 0, m_state.ProcessFolders != 0,
                                   m_state.ProcessFilesSubDirs != 0))) {
        return false;
    }
    return m_state.Mode != 1 || Show(MessageId::AskConfirmMove) == MessageAnswer::Yes;
}

bool MainController::ValidateOptions()
{
    StripInvalidNameChars(m_state.DateMask);
    Changed();
    if (CheckDateMask(static_cast<DirectoryMode>(m_state.DirectoryCreation), m_state.DateMask)) {
        if (Show(MessageId::AskDefaultDateFormat) == MessageAnswer::Yes) {
            m_state.DateMask = kDefaultDateMask;
            Changed();
        }
        return false;
    }
    // The file-system root and every mount point stand for the root of a drive.
    return !Refused(CheckNoRootSource(m_state.Sources));
}

SieveJob MainController::ReadSieveJob() const
{
    SieveJob job;
    job.EnhancedFileIO = IsWindowsNT();
    job.DirectoryMode = static_cast<DirectoryMode>(m_state.DirectoryCreation);
    job.UseCatchAll = m_state.CatchAllOption == 0;
    job.CatchAllName = m_state.CatchAllName;
    // A greyed box counts as ticked, as it does for the start checks.
    job.ProcessFiles = m_state.ProcessFiles != 0;
    job.ProcessFolders = m_state.ProcessFolders != 0;
    job.MoveItems = m_state.Mode == 1;
    job.DateMask = m_state.DateMask;
    job.UseDateTaken = m_state.DateTaken != 0;
    job.Destination = m_state.Destination;
    AddBackslash(job.Destination);
    job.Sources = m_state.Sources;
    return job;
}

void MainController::tmrStatistics_Timer()
{
    UpdateStatistics(m_run, m_state.Statistics);
    m_view.StatisticsChanged();
}

void MainController::tmrFilesPerSecond_Timer()
{
    UpdateFilesPerSecond(m_run, m_clock.SteadyMilliseconds(), m_state.Statistics);
    m_view.StatisticsChanged();
}

void MainController::ShowCurrentFileText(const std::string& text)
{
    m_state.Statistics.CurrentFile = text;
    m_view.StatisticsChanged();
}

} // namespace karvel
