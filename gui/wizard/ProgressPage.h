#pragma once

// Page 2 of the wizard: the statistics of a run, its progress bar and its log.

#include "core/wizard/StatisticsTexts.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace karvel {

class ProgressBarEx;

class ProgressPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressPage(QWidget* parent);

    void ApplyStatistics(const StatisticsLabels& labels);
    // Appends text at the end of the log. The newest line stays in view while the log is shown
    // to its end; a reader who scrolled up keeps the lines being read.
    void AppendLog(const QString& text);
    void ClearLog();

    ProgressBarEx* Progress() const { return m_progress; }
    QPlainTextEdit* Log() const { return m_log; }
    QLabel* FileProgress() const { return m_fileProgress; }
    QLabel* FilesPerSecond() const { return m_filesPerSecond; }
    QLabel* Processed() const { return m_processed; }
    QLabel* Elapsed() const { return m_elapsed; }
    QLabel* CurrentFile() const { return m_currentFile; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_fileProgress;
    QLabel* m_filesPerSecond;
    QLabel* m_processed;
    QLabel* m_elapsed;
    QLabel* m_currentFile;
    QString m_currentFileText;
    ProgressBarEx* m_progress;
    QPlainTextEdit* m_log;
};

} // namespace karvel
