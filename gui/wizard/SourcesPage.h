#pragma once

// Page 0 of the wizard: the list of source directories, the destination directory, and the
// way to the past runs.

#include "core/wizard/MainPageState.h"

#include <QWidget>

class QAction;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

class QKeyEvent;

namespace karvel {

class MainController;

class SourcesPage final : public QWidget
{
    Q_OBJECT
public:
    SourcesPage(MainController& controller, QWidget* parent);

    void Apply(const MainPageState& state);
    // At the pointer, or under the current entry when the keyboard asked for the menu.
    void PopupSourceMenu();

    QListWidget* SourceList() const { return m_list; }
    QLineEdit* Destination() const { return m_destination; }
    QPushButton* AddDirectory() const { return m_add; }
    QPushButton* RemoveSelected() const { return m_remove; }
    QPushButton* ClearAll() const { return m_clear; }
    QPushButton* ChooseDestination() const { return m_choose; }
    QPushButton* PastRuns() const { return m_pastRuns; }
    QMenu* SourceMenu() const { return m_menu; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ForwardSelection();
    void ApplyList(const MainPageState& state);
    bool ListKeyPressed(const QKeyEvent& key);

    MainController& m_controller;
    QListWidget* m_list;
    QLineEdit* m_destination;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_clear;
    QPushButton* m_choose;
    QPushButton* m_pastRuns;
    QMenu* m_menu;
    QAction* m_viewDirectory;
    QAction* m_removeDirectory;
    QAction* m_clearDirectories;
    bool m_menuFromKeyboard = false;
};

} // namespace karvel
