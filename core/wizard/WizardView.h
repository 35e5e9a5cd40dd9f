#pragma once

// What the wizard's controller asks of the main window. Implemented by the Qt window (gui/);
// tests use a recording stand-in. Every call comes from the window's own (user-interface) thread.

namespace karvel {

// The controls that the controller moves the keyboard focus to.
enum class FocusTarget
{
    AddDirectory,
    Destination,
    CatchAllName,
    UndatedBinName,
};

class WizardView
{
public:
    virtual ~WizardView() = default;

    // The page state changed (page in front, texts, captions, enabled states, list, options):
    // redraw every control from MainController::State(). Setting a text equal to the shown one
    // must not raise a change of its own.
    virtual void StateChanged() = 0;
    // Only the statistics labels of the progress page changed (State().Statistics).
    virtual void StatisticsChanged() = 0;
    // Repaint the window at once, before a long operation starts.
    virtual void RepaintWindow() = 0;
    // Let pending window events run once.
    virtual void PumpEvents() = 0;
    // Move the keyboard focus; a disabled control keeps the focus where it was.
    virtual void SetFocus(FocusTarget target) = 0;
    // Show the source list's pop-up menu at the mouse position (entry states are in the state).
    virtual void PopupSourceMenu() = 0;
    // Stop the statistics timers (the window unloads).
    virtual void StopStatisticsTimers() = 0;
    // Show the About window, modal to the main window; returns when it is closed.
    virtual void ShowAbout() = 0;
    // Show the past runs, modal to the main window; returns when they are closed.
    virtual void ShowPastRuns() = 0;
    // The progress page forgets the run it shows: its log, its bar and its counts.
    virtual void ClearProgressPage() = 0;
    // Close the main window. The window then asks Form_QueryUnload and, when it may close,
    // calls Form_Unload before it goes.
    virtual void CloseWindow() = 0;
};

} // namespace karvel
