#pragma once

// The main window's logic: the wizard's steps, the checks before them, the source list and the
// destination, the options page, start-up and shut-down. It holds the page state that the
// window draws (State()) and reaches the outside only through the interfaces it is given.
// Used by the Qt window (gui/), the command-line runner and the tests.

#include "core/engine/RunState.h"
#include "core/engine/SieveJob.h"
#include "core/settings/Globals.h"
#include "core/settings/Settings.h"
#include "core/wizard/Clock.h"
#include "core/wizard/FolderChooser.h"
#include "core/wizard/MainPageState.h"
#include "core/wizard/MessageBoxes.h"
#include "core/wizard/RunLauncher.h"
#include "core/wizard/ShellOpener.h"
#include "core/wizard/UserServices.h"
#include "core/wizard/WizardEvents.h"
#include "core/wizard/WizardView.h"

#include <optional>
#include <string>
#include <vector>

namespace karvel {

class MainController final : public SettingsPage
{
public:
    MainController(WizardView& view, MessageBoxes& messages, FolderChooser& chooser, ShellOpener& shell,
                   const Clock& clock, RunLauncher& launcher);

    const MainPageState& State() const { return m_page; }
    const Globals& GlobalValues() const { return m_globals; }
    // The window's service manager, for the keep-sorting box; without one the box is only kept.
    void SetUserServices(UserServices& services) { m_services = &services; }
    // The run's counters, times and stop flag, as the statistics timers read them.
    RunState& RunCounters() { return m_run; }

    // Start-up and shut-down. executableDirectory decides where the settings file lives.
    void Form_Load(const std::string& executableDirectory);
    // Whether the window may close now. During a run it asks the run to stop, answers false
    // and closes the window (CloseWindow) once the run has ended.
    bool Form_QueryUnload();
    void Form_Unload(); // stops the statistics timers and saves the settings
    void InitialiseGlobals(const std::string& executableDirectory);
    void LoadSettings();
    void SaveSettings();
    // Loads a given settings file as start-up loads the window's own (for front ends without it).
    void LoadSettingsFile(const std::string& iniPath);

    // The wizard's steps.
    void ShowStep(WizardStep step);
    bool ValidateOptions();
    SieveJob ReadSieveJob() const;
    void cmdNext_Click();
    void cmdPrevious_Click();
    void cmdCancel_Click();
    void lnkVessmarkSolutions_MouseUp();
    // Page 0's "Past Runs...": the runs the journal keeps, each with its log and its undo.
    void cmdPastRuns_Click();
    // The past-runs list's "Undo": asks, then takes the run back on the progress page as the
    // last page's Undo does. False when the run cannot be undone now or the user said No.
    bool UndoPastRun(const std::string& runId);
    // Whether the user chose to start the present run knowing it keeps no journal: the run's
    // own warning then says nothing new.
    bool StartedWithoutJournal() const { return m_startedWithoutJournal; }
    // Escape: Cancel on the first two pages, nothing during a run, Finish on the last page.
    void Form_KeyEscape();

    // Page 0: sources and destination.
    void AddSourceDirectory(std::string& path) override;
    bool IsInSourceList(const std::string& path) const;
    void UpdateSourceButtons();
    void cmdAddDirectory_Click();
    void cmdRemoveSelected_Click();
    void cmdClearAll_Click();
    void lvwSource_SelectionChanged(const std::vector<bool>& selected, int current);
    void lvwSource_DblClick();
    void lvwSource_MouseUp(MouseButton button);
    void lvwSource_KeyDown(SourceListKey key);
    void lvwSource_OLEDragDrop(const DroppedData& data);
    void ctxSource_ViewDirectory_Click();
    void ctxSource_RemoveDirectory_Click();
    void ctxSource_ClearDirectories_Click();
    void cmdDestination_Click();
    void txtDestination_Change(const std::string& text);
    void txtDestination_DblClick();
    void txtDestination_OLEDragDrop(const DroppedData& data);

    // Page 1: options. A click selects the option and runs the group's handling.
    void optDirectoryCreation_Click(int index);
    void optCatchAllDirectory_Click(int index);
    void optMode_Click(int index);
    void txtCatchAllDirectory_Change(const std::string& text);
    void txtDateFormatting_Change(const std::string& text);
    void imgDateFormatting_Click();
    void chkProcessFolders_Click(CheckBoxState state);
    void chkProcessFiles_Click(CheckBoxState state);
    void chkProcessFilesSubDirs_Click(CheckBoxState state);
    void chkDateTaken_Click(CheckBoxState state);
    void optVideoClock_Click(int index);
    void chkUndatedBin_Click(CheckBoxState state);
    void txtUndatedBin_Change(const std::string& text); // cleaned as the catch-all name is
    void optNameClash_Click(int index);
    void chkKeepSorting_Click(CheckBoxState state);

    // Page 2: the statistics timers and the count's current-file text.
    void tmrStatistics_Timer();
    void tmrFilesPerSecond_Timer();
    void ShowCurrentFileText(const std::string& text);

    // SettingsPage: the controls as the settings store reads and sets them.
    std::vector<std::string> SourceEntries() const override;
    std::string DestinationText() const override;
    void SetDestinationText(const std::string& text) override;
    std::string CatchAllNameText() const override;
    void SetCatchAllNameText(const std::string& text) override;
    std::string DateMaskText() const override;
    void SetDateMaskText(const std::string& text) override;
    int SelectedOption(OptionGroup group) const override;
    void SelectOption(OptionGroup group, int index) override;
    std::string UndatedBinText() const override;
    void SetUndatedBinText(const std::string& text) override;
    int CheckState(CheckBox box) const override;
    void SetCheckState(CheckBox box, int state) override;

private:
    MessageAnswer Show(MessageId id);
    // Shows the refusal's box and moves the focus; false when there is no refusal.
    bool Refused(std::optional<MessageId> refusal, std::optional<FocusTarget> focus = std::nullopt);
    bool LeaveStepZeroChecks();
    bool StartChecks();
    bool AcceptsRunWithoutJournal();
    // The last page's "New Run" (in the place of "Previous"): the first page, everything kept.
    void StartAgain();
    void OfferNewRun();
    bool PastFinishGuard() const;
    void ApplyKeepSorting();          // on Finish
    void RecordStep(WizardStep step); // Step and its text in Tag
    void RunFinished(const RunEnd& end);
    // The last page's "Undo" (in the place of "Cancel"): asks, then takes the run back.
    void OfferUndo(bool enabled);
    void UndoRun();
    bool AskUndo(const RunSummary& run); // the undo question, No by default
    void StartUndo(const std::string& runId);
    void UndoFinished(const UndoOutcome& outcome);
    void ShowSourceMenu();
    void RemoveSelectedEntries();
    void ClearSourceList();
    void ApplyDirectoryCreationRules();
    void ApplyCatchAllRules();
    void ApplyDateTakenRules(); // the video clock and the undated bin go with a ticked taken-date box
    bool UndatedBinChosen() const;
    // Takes a chosen or dropped destination when the probe finds it writable.
    void TakeDestinationIfWritable(const std::string& path);
    void Changed() { m_view.StateChanged(); }

    WizardView& m_view;
    MessageBoxes& m_messages;
    FolderChooser& m_chooser;
    ShellOpener& m_shell;
    const Clock& m_clock;
    RunLauncher& m_launcher;
    MainPageState m_page;
    Globals m_globals;
    RunState m_run;
    bool m_closeWhenRunEnds = false;
    // From the progress page's coming forward to the end page: "Next" reads "Stop" and stops.
    bool m_runOn = false;
    std::int64_t m_runEndedMs = 0;   // steady clock, when the last page was shown
    std::string m_journalId;         // the finished run's, "" when it keeps none
    bool m_runTookSomething = false; // its journal records an item: there is something to undo
    bool m_startedWithoutJournal = false;
    UserServices* m_services = nullptr;
    bool m_watchOn = false; // the box was ticked as loaded, or Karvel started the watch since
};

} // namespace karvel
