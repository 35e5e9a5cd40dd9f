/*
 * Reads the job a run would start with from a settings file, without any window. A MainController
 * is built over NoWindow, which stands in for the view, folder chooser, shell opener and run
 * launcher, so loading goes through the same code as the window's while drawing, browsing and
 * starting do nothing. Only the message boxes reach the caller's MessageBoxes.
 */
#include "core/wizard/SettingsJob.h"

#include "core/system/MiscFunctions.h"
#include "core/wizard/MainController.h"

namespace karvel {
namespace {

// The window's side, absent: loading only reads and sets the page.
class NoWindow final : public WizardView, public FolderChooser, public ShellOpener, public RunLauncher
{
public:
    void StateChanged() override {}
    void StatisticsChanged() override {}
    void RepaintWindow() override {}
    void PumpEvents() override {}
    void SetFocus(FocusTarget) override {}
    void PopupSourceMenu() override {}
    void StopStatisticsTimers() override {}
    void ShowAbout() override {}
    void ShowPastRuns() override {}
    void ClearProgressPage() override {}
    void CloseWindow() override {}
    std::string BrowseForFolder(const std::string&, const std::string&) override { return {}; }
    void ShellOpen(const std::string&) override {}
    void Start(const SieveJob&, RunState&, std::function<void(const RunEnd&)>) override {}
    void StartUndo(const UndoRequest&, RunState&, std::function<void(const UndoOutcome&)>) override {}
};

} // namespace

SieveJob ReadSieveJobFromSettings(const std::string& iniPath, MessageBoxes& messages)
{
    NoWindow window;
    SteadyClock clock;
    // NoWindow fills four of the controller's roles; messages is the one real collaborator.
    MainController controller(window, messages, window, window, clock, window);
    controller.LoadSettingsFile(iniPath);
    SieveJob job = controller.ReadSieveJob();
    // The mask is stripped of characters invalid in names here, as a start does, before the job is
    // returned.
    StripInvalidNameChars(job.DateMask);
    return job;
}

} // namespace karvel
