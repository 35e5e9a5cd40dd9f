#pragma once

// Page 1 of the wizard: how the bins are made, which items are taken, copy or move.

#include "core/wizard/MainPageState.h"

#include <QWidget>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace karvel {

// The page's height in twips: more than the designed 3840, for the rows added under the date
// option, the frame of the name clash and the keep-sorting row. The window's footer sits below it.
inline constexpr int kOptionsPageHeight = 5115;

class MainController;
class SvgPicture;

class OptionsPage final : public QWidget
{
    Q_OBJECT
public:
    OptionsPage(MainController& controller, QWidget* parent);

    void Apply(const MainPageState& state);

    QRadioButton* DirectoryCreation(int index) const { return m_directoryCreation[std::size_t(index)]; }
    QRadioButton* CatchAllOption(int index) const { return m_catchAll[std::size_t(index)]; }
    QRadioButton* Mode(int index) const { return m_mode[std::size_t(index)]; }
    QLineEdit* CatchAllName() const { return m_catchAllName; }
    QLineEdit* DateMask() const { return m_dateMask; }
    SvgPicture* DateMaskHelp() const { return m_help; }
    QCheckBox* ProcessFolders() const { return m_folders; }
    QCheckBox* ProcessFiles() const { return m_files; }
    QCheckBox* ProcessFilesSubDirs() const { return m_subDirs; }
    QCheckBox* DateTaken() const { return m_dateTaken; }
    QRadioButton* VideoClock(int index) const { return m_videoClock[std::size_t(index)]; }
    QCheckBox* UndatedBin() const { return m_undatedBin; }
    QLineEdit* UndatedBinName() const { return m_undatedBinName; }
    QRadioButton* NameClash(int index) const { return m_nameClash[std::size_t(index)]; }
    QCheckBox* KeepSorting() const { return m_keepSorting; }
    QLabel* KeepSortingNote() const { return m_keepSortingNote; }

private:
    void FitRows(QWidget* creation, QWidget* catchAll, QWidget* items, QWidget* divider, QWidget* modeBox,
                 QWidget* clashBox, QWidget* keepBox);
    void BuildKeepSorting();
    void ShowKeepSortingNote(const QString& note);
    void FitNameBoxes(QWidget* catchAll, int creationRight);

    MainController& m_controller;
    std::array<QRadioButton*, 3> m_directoryCreation{};
    std::array<QRadioButton*, 2> m_catchAll{};
    std::array<QRadioButton*, 2> m_mode{};
    QLineEdit* m_catchAllName;
    QLineEdit* m_dateMask;
    SvgPicture* m_help;
    QCheckBox* m_folders;
    QCheckBox* m_files;
    QCheckBox* m_subDirs;
    QCheckBox* m_dateTaken;
    QLabel* m_videoClockLabel;
    std::array<QRadioButton*, 2> m_videoClock{};
    QCheckBox* m_undatedBin;
    QLineEdit* m_undatedBinName;
    std::array<QRadioButton*, 4> m_nameClash{};
    QWidget* m_keepBox;
    QCheckBox* m_keepSorting;
    QLabel* m_keepSortingNote;
};

// Check box states as the wizard counts them (0 clear, 1 ticked, 2 greyed) and as Qt does.
CheckBoxState WizardCheckState(Qt::CheckState state);
Qt::CheckState QtCheckState(CheckBoxState state);

} // namespace karvel
