#pragma once

// The first page's "Past Runs...": the runs the journal keeps, newest first, one a row with its
// marks; "Show Log" shows the selected run's kept log, "Undo..." hands it to the controller,
// which asks and takes it back on the progress page (the dialog then closes). What the rows
// say and when a run can be undone is PastRunList's.

#include "core/wizard/PastRuns.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace karvel {

class MainController;

class PastRunsDialog final : public QDialog
{
    Q_OBJECT
public:
    PastRunsDialog(MainController& controller, QWidget* parent);

    QLabel* Heading() const { return m_heading; }
    QTreeWidget* List() const { return m_list; }
    QPushButton* ShowLog() const { return m_showLog; }
    QPushButton* Undo() const { return m_undo; }
    QPushButton* CloseButton() const { return m_close; }

private:
    void Reload();
    void Apply();
    void ShowSelectedLog();
    void UndoSelected();

    MainController& m_controller;
    PastRunList m_runs;
    QLabel* m_heading;
    QTreeWidget* m_list;
    QPushButton* m_showLog;
    QPushButton* m_undo;
    QPushButton* m_close;
};

// One run's kept log, read-only, with "Close" (Escape closes it too).
class RunLogDialog final : public QDialog
{
    Q_OBJECT
public:
    RunLogDialog(const QString& title, const QString& text, QWidget* parent);

    QPlainTextEdit* Log() const { return m_log; }

private:
    QPlainTextEdit* m_log;
};

} // namespace karvel
