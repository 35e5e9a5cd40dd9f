#pragma once

// Recording stand-ins for everything the wizard's controller reaches outside itself, and a
// harness that wires them to a controller with a synchronous run.

#include "core/wizard/MainController.h"
#include "core/wizard/SynchronousRunLauncher.h"
#include "tests/support/DesktopStandIns.h"
#include "tests/support/RecordingRunView.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace karvel::test {

class RecordingWizardView final : public WizardView
{
public:
    void StateChanged() override { ++stateChanges; }
    void StatisticsChanged() override { ++statisticsChanges; }
    void RepaintWindow() override { calls.push_back("Repaint"); }
    void PumpEvents() override
    {
        calls.push_back("Pump");
        // Lets a test run a step of its own at the moment the controller pumps events.
        if (onPump)
            onPump();
    }
    void SetFocus(FocusTarget target) override { focus.push_back(target); }
    void PopupSourceMenu() override { calls.push_back("PopupSourceMenu"); }
    void StopStatisticsTimers() override { calls.push_back("StopStatisticsTimers"); }
    void ShowAbout() override { calls.push_back("ShowAbout"); }
    void ShowPastRuns() override { calls.push_back("ShowPastRuns"); }
    void ClearProgressPage() override { calls.push_back("ClearProgressPage"); }
    // Closes as the window does: asks first, unloads when it may.
    void CloseWindow() override
    {
        calls.push_back("CloseWindow");
        // Nothing unloads unless Form_QueryUnload agrees; with no controller set, closed stays
        // false.
        if (controller && controller->Form_QueryUnload()) {
            controller->Form_Unload();
            closed = true;
        }
    }

    MainController* controller = nullptr;
    int stateChanges = 0;
    int statisticsChanges = 0;
    std::vector<std::string> calls;
    std::vector<FocusTarget> focus;
    std::function<void()> onPump;
    bool closed = false;
};

class ScriptedMessages final : public MessageBoxes
{
public:
    MessageAnswer ShowMessage(MessageId id, const MessageBoxText& box) override
    {
        shown.push_back(id);
        texts.push_back(std::string(box.text));
        // Only questions use up an answer: with answers {No}, an information box and then a
        // question get Ok and No.
        if (box.look != MessageLook::Question)
            return MessageAnswer::Ok;
        if (answers.empty())
            return MessageAnswer::Yes;
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<MessageId> shown;
    std::vector<std::string> texts;
    std::deque<MessageAnswer> answers; // for questions, in turn; Yes when none is left
};

class FixedClock final : public Clock
{
public:
    std::int64_t SteadyMilliseconds() const override { return now; }
    // Time stands still unless the test moves now itself.
    std::int64_t now = 0;
};

struct WizardHarness
{
    WizardHarness()
    {
        // Set first, so that a CloseWindow call from the controller already finds its way back.
        view.controller = &controller;
        controller.SetUserServices(services);
    }

    // Loads the window with its settings file in directory (which ends with "/").
    void Load(const std::string& directory) { controller.Form_Load(directory); }
    const MainPageState& State() const { return controller.State(); }

    RecordingWizardView view;
    ScriptedMessages messages;
    ScriptedChooser chooser;
    RecordingShell shell;
    RecordingUserServices services;
    FixedClock clock;
    RecordingRunView runView;
    // Needs runView built first, which its place after runView ensures.
    SynchronousRunLauncher launcher{runView};
    // Declared last: every reference it takes is to a member already built.
    MainController controller{view, messages, chooser, shell, clock, launcher};
};

} // namespace karvel::test
