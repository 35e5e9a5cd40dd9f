#pragma once

// The first page's list of past runs: the runs the journal keeps, newest first, each as one row
// of texts and marks, with its kept log and whether it can still be taken back. The window's
// dialog draws it; the undo itself is the controller's (MainController::UndoPastRun).

#include "core/engine/undo/UndoRun.h"

#include <string>
#include <vector>

namespace karvel {

// Whether a kept run can be taken back now: it took something, no undo of it ran to its end,
// and neither it nor an undo of it still goes on.
bool CanUndo(const RunSummary& run);

// One kept run, as a row of the list shows it.
struct PastRunRow
{
    std::string id;
    std::string time;    // local "YYYY-MM-DD hh:mm:ss"
    std::string mode;    // copy or move, how the bins were made, and whether it was a watch
    std::string items;   // how many items it took
    std::string state;   // its marks: running, undone, took nothing or not undone; damaged
    std::string folders; // its sources and its destination on one line
    std::string details; // the same, whole, one folder a line (the row's tooltip)
    bool undoable = false;
};

PastRunRow PastRunRowOf(const RunSummary& run);

// The log kept beside the run's journal, or a line saying that none was kept.
std::string PastRunLogText(const std::string& runId);

class PastRunList final
{
public:
    // Reads the journal again; the selection stays on the same run when it is still kept.
    void Load();
    void Load(const std::vector<RunSummary>& runs);

    const std::vector<PastRunRow>& Rows() const { return m_rows; }
    // Above the list: what it holds, or that the journal keeps no run.
    std::string Heading() const;

    void Select(int row); // -1 for none
    int Selected() const { return m_selected; }
    const PastRunRow* SelectedRow() const;
    bool ShowLogEnabled() const { return SelectedRow() != nullptr; }
    bool UndoEnabled() const { return SelectedRow() != nullptr && SelectedRow()->undoable; }

private:
    std::vector<PastRunRow> m_rows;
    int m_selected = -1;
};

} // namespace karvel
