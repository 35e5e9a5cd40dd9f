#pragma once

// The run log: every line carries the time of day in front, "[hh:mm:ss] ".

#include "core/engine/RunView.h"

#include <ctime>
#include <string>

namespace karvel {

// "[14:05:09] " for that time of day (24-hour clock).
std::string TimeStamp(const std::tm& local);

// The text with nothing in it that could break or garble a line: a line break becomes the two
// characters "\n", a backslash "\\", any other control character (C0, DEL, C1, and the
// bidirectional marks and embeddings that reorder a line) and any byte that is not part of
// valid UTF-8 "\xHH" per byte. Reversible: every escape starts with a backslash.
std::string EscapeForLog(const std::string& text);

// Writes one time-stamped line, its message escaped as above; lineBreak is false only for the run's last line.
void LogLine(RunView& view, const std::string& message, bool lineBreak = true);

// "Karvel v2.03, build#106." from the program's version.
std::string VersionLine();

// Shows a run's log through the view it is given and keeps it as a file beside the run's
// journal (<id>.log), so that the run can be read again after its window has gone. Lines wait
// in memory until the run knows its journal; a run without one keeps no file. Every other
// call goes on to the view unchanged.
class KeptRunLog final : public RunView
{
public:
    explicit KeptRunLog(RunView& view) : m_view(view) {}
    ~KeptRunLog() override;
    KeptRunLog(const KeptRunLog&) = delete;
    KeptRunLog& operator=(const KeptRunLog&) = delete;

    // The run's journal is known: journalId, or "" when it keeps none.
    void KeepBeside(const std::string& journalId);

    void ShowCurrentFileText(const std::string& text) override { m_view.ShowCurrentFileText(text); }
    void SetProgressValue(std::int32_t value) override { m_view.SetProgressValue(value); }
    void SetProgressMax(std::int32_t max) override { m_view.SetProgressMax(max); }
    std::int32_t ProgressValue() const override { return m_view.ProgressValue(); }
    void StartStatisticsTimers() override { m_view.StartStatisticsTimers(); }
    void StopStatisticsTimers() override { m_view.StopStatisticsTimers(); }
    void RunStatisticsTimersOnce() override { m_view.RunStatisticsTimersOnce(); }
    void SetBusyPointer(bool busy) override { m_view.SetBusyPointer(busy); }
    void SetItemFraction(double fraction) override { m_view.SetItemFraction(fraction); }
    void AppendLogLine(const std::string& line, bool lineBreak) override;
    void PumpEvents() override { m_view.PumpEvents(); }
    void ShowWarning(const std::string& text) override { m_view.ShowWarning(text); }

private:
    void Write(const std::string& text);

    RunView& m_view;
    bool m_waiting = true; // for the journal's id
    std::string m_early;   // the lines written before it was known
    int m_file = -1;
};

// The kept log of the run id, every line ending with a line break; false when there is none.
bool ReadKeptRunLog(const std::string& id, std::string& text);

} // namespace karvel
