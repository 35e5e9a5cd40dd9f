/*
 * Turns the journal's RunSummary records into the texts of the past-runs list and keeps that
 * list's selection. PastRunRowOf builds each row, with BinsText and StateText giving its mode and
 * state words and CanUndo its undo mark. PastRunList::Load rebuilds every row from the journal and
 * puts the selection back on the run with the same id.
 */
#include "core/wizard/PastRuns.h"

#include "core/engine/Locale.h"
#include "core/engine/RunLog.h"

namespace karvel {
namespace {

std::string BinsText(DirectoryMode mode)
{
    // ByDate breaks out to the shared return below, which also answers for any value outside the
    // named cases.
    switch (mode) {
    case DirectoryMode::Smart:
        return "smart";
    case DirectoryMode::AllLetters:
        return "# to Z";
    case DirectoryMode::ByDate:
        break;
    }
    return "by date";
}

std::string StateText(const RunSummary& run)
{
    // Every row says where it stands: a screen reader reads an empty cell as nothing at all.
    std::string state = run.running          ? "Running"
                        : run.undone         ? "Undone"
                        : run.itemsDone == 0 ? "Took nothing"
                                             : "Not undone";
    return run.damaged ? state + ", damaged journal" : state;
}

} // namespace

bool CanUndo(const RunSummary& run)
{
    return run.itemsDone > 0 && !run.undone && !run.running;
}

PastRunRow PastRunRowOf(const RunSummary& run)
{
    PastRunRow row;
    row.id = run.id;
    row.time = FormatRunTime(run.time);
    row.mode = std::string(run.move ? "Move" : "Copy") + ", " + BinsText(run.mode) + (run.watch ? ", watch" : "");
    row.items = GroupDigits(run.itemsDone);
    row.state = StateText(run);
    // Names show escaped, as in the log: a control character must not break or turn the row.
    std::string sources;
    for (const std::string& source : run.sources) {
        // Sources are joined with ", " for the one-line cell, while details gets one "From" line
        // per source followed by a single "Into" line for the destination.
        sources += (sources.empty() ? "" : ", ") + EscapeForLog(source);
        row.details += "From " + EscapeForLog(source) + "\n";
    }
    row.folders = sources + " \u2192 " + EscapeForLog(run.destination);
    row.details += "Into " + EscapeForLog(run.destination);
    row.undoable = CanUndo(run);
    return row;
}

std::string PastRunLogText(const std::string& runId)
{
    std::string text;
    if (!ReadKeptRunLog(runId, text))
        return "The log of this run was not kept.";
    return text;
}

void PastRunList::Load()
{
    Load(ListRunHistory());
}

void PastRunList::Load(const std::vector<RunSummary>& runs)
{
    // The id is copied before clear because SelectedRow points into m_rows; an empty id counts as
    // no selection, and a run that is no longer listed leaves m_selected at -1.
    const std::string selectedId = SelectedRow() ? SelectedRow()->id : std::string();
    m_rows.clear();
    m_selected = -1;
    for (const RunSummary& run : runs) {
        if (!selectedId.empty() && run.id == selectedId)
            m_selected = static_cast<int>(m_rows.size());
        m_rows.push_back(PastRunRowOf(run));
    }
}

std::string PastRunList::Heading() const
{
    return m_rows.empty() ? "No run is kept in the journal yet." : "Runs kept in the journal, newest first:";
}

void PastRunList::Select(int row)
{
    // Any index outside the rows, including -1, clears the selection rather than being kept.
    m_selected = row >= 0 && row < static_cast<int>(m_rows.size()) ? row : -1;
}

const PastRunRow* PastRunList::SelectedRow() const
{
    return m_selected >= 0 ? &m_rows[static_cast<std::size_t>(m_selected)] : nullptr;
}

} // namespace karvel
