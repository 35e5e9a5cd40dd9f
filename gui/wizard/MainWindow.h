#pragma once

// The main window: the wizard's header, its three pages and its buttons. It draws the
// controller's page state, forwards every event to the controller, and answers the
// controller's view, message boxes, folder chooser, shell opener and user services.

#include "core/wizard/MainController.h"
#include "gui/system/DesktopServices.h"
#include "gui/system/SystemdUserServices.h"
#include "gui/wizard/QtMessageBoxes.h"
#include "gui/wizard/WorkerRunLauncher.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace karvel {

class Anchors;
class HyperLink;
class OptionsPage;
class ProgressPage;
class SourcesPage;

struct MainWindowOptions
{
    std::string executableDirectory = ExecutableDirectory(); // where the settings file lives
    // Stand-ins for the window's own services (tests); null for the window's own.
    MessageBoxes* messages = nullptr;
    FolderChooser* chooser = nullptr;
    ShellOpener* shell = nullptr;
    UserServices* services = nullptr;
};

class MainWindow final : public QWidget, private WizardView, private RunDisplay
{
    Q_OBJECT
public:
    explicit MainWindow(MainWindowOptions options = {});
    ~MainWindow() override;

    MainController& Controller() { return m_controller; }
    bool RunInProgress() const { return m_launcher.Running(); }
    QLabel* Title() const { return m_title; }
    QLabel* Body() const { return m_body; }
    QPushButton* Previous() const { return m_previous; }
    QPushButton* Next() const { return m_next; }
    QPushButton* Cancel() const { return m_cancel; }
    HyperLink* MakerLink() const { return m_makerLink; }
    QStackedWidget* Pages() const { return m_pages; }
    SourcesPage* Sources() const { return m_sourcesPage; }
    OptionsPage* Options() const { return m_optionsPage; }
    ProgressPage* Progress() const { return m_progressPage; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildHeader();
    void BuildButtons();

    // WizardView
    void StateChanged() override;
    void StatisticsChanged() override;
    void RepaintWindow() override;
    void PumpEvents() override;
    void SetFocus(FocusTarget target) override;
    void PopupSourceMenu() override;
    void StopStatisticsTimers() override;
    void ShowAbout() override;
    void ShowPastRuns() override;
    void ClearProgressPage() override;
    void CloseWindow() override;

    // RunDisplay
    void ClearForRun() override;
    void ShowCountingText(const std::string& text) override;
    void ShowProgress();
    void SetProgressMax(std::int32_t max) override;
    void SetProgressValue(std::int32_t value) override;
    void SetItemFraction(double fraction) override;
    void AppendLog(const QString& text) override;
    void StartStatisticsTimers() override;
    void RunStatisticsTimersOnce() override;
    void SetBusyPointer(bool busy) override;
    void ShowRunWarning(const std::string& text) override;

    QtMessageBoxes m_ownMessages{this};
    DesktopFolderChooser m_ownChooser{this};
    DesktopShellOpener m_ownShell;
    SystemdUserServices m_ownServices;
    ShellOpener* m_shell;
    SteadyClock m_clock;
    WorkerRunLauncher m_launcher{*this};
    MessageBoxes& m_messages;
    MainController m_controller;

    QTimer m_statisticsTimer;
    QTimer m_filesPerSecondTimer;
    bool m_busy = false;
    // The bar counts items; each item is kProgressSteps steps of it, so that a large file moves it.
    std::int32_t m_progressMax = 0;
    std::int32_t m_progressValue = 0;
    double m_itemFraction = 0;
    Anchors* m_anchors = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    HyperLink* m_makerLink = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
    QStackedWidget* m_pages = nullptr;
    SourcesPage* m_sourcesPage = nullptr;
    OptionsPage* m_optionsPage = nullptr;
    ProgressPage* m_progressPage = nullptr;
};

} // namespace karvel
