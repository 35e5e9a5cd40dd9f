#include "gui/wizard/OptionsPage.h"

#include "core/wizard/MainController.h"
#include "gui/Twips.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/Colours.h"
#include "gui/controls/Frame.h"
#include "gui/controls/MultiRule.h"
#include "gui/controls/PlacedControls.h"
#include "gui/controls/SvgPicture.h"
#include "gui/controls/TextFit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSvgRenderer>

namespace karvel {
namespace {

// The rows under the date option, in twips: the taken-date box, the video clock, the undated bin.
constexpr int kDateRows = 255 + 270 + 270;
constexpr int kNameClashTop = 2655 + kDateRows + 630 + 90;
// Keep sorting: one row without a frame under the last frame, in the bottom gap made a little
// taller. The window may grow no more: it must stay on a small screen with a large font.
constexpr int kKeepSortingTop = kNameClashTop + 630 + 30;
constexpr int kKeepSortingHeight = 255;
static_assert(kKeepSortingTop + kKeepSortingHeight + 30 == kOptionsPageHeight,
              "the page ends a gap below its last row");

// Beside the box in move mode: a watch never asks, so the box stands for the question a moving
// run asks. The tooltip says it whole.
const QString kMoveNote = QStringLiteral("\u2014 your consent to move unasked");
const QString kMoveNoteWhole = QStringLiteral(
    "With Move, ticking this box is your consent to move each new item as it arrives, without being asked.");

QLineEdit* MakeCentredBox(QWidget* parent, const QString& tip, QRect place)
{
    auto* box = new QLineEdit(parent);
    box->setAlignment(Qt::AlignCenter);
    box->setToolTip(tip);
    box->setGeometry(place);
    return box;
}

void SetTextColour(QWidget* widget, ColourValue colour)
{
    // The designed dark blue and dark red vanish on a dark theme's window: they keep their hue
    // and take the lightness that reads there.
    QPalette palette = widget->palette();
    const QColor readable = Readable(ColourFromValue(colour, palette), palette.color(QPalette::Window));
    palette.setColor(QPalette::WindowText, readable);
    palette.setColor(QPalette::ButtonText, readable);
    widget->setPalette(palette);
}

QCursor HelpCursor()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(QStringLiteral(":/karvel/help-cursor.svg")).render(&painter);
    painter.end();
    return QCursor(picture, 1, 1);
}

// Shows a text without raising the box's change handling, keeping the caret where it was.
void ShowText(QLineEdit* box, const std::string& text)
{
    const QString wanted = QString::fromStdString(text);
    if (box->text() == wanted)
        return;
    const int removed = static_cast<int>(box->text().size() - wanted.size());
    const int caret = std::max(0, box->cursorPosition() - std::max(0, removed));
    const QSignalBlocker block(box);
    box->setText(wanted);
    box->setCursorPosition(std::min(caret, static_cast<int>(wanted.size())));
}

void Check(QRadioButton* option, bool on)
{
    const QSignalBlocker block(option);
    option->setChecked(on);
}

// Each option group is a group of its own for Tab and the arrow keys. Without one, Qt takes
// every option below the same parent as one group: the directory options swallowed the
// catch-all pair (nested below them), so Tab skipped both and the arrows never left the pair.
template <std::size_t N> void GroupOptions(const std::array<QRadioButton*, N>& options, QObject* owner)
{
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* option : options)
        group->addButton(option);
}

} // namespace

CheckBoxState WizardCheckState(Qt::CheckState state)
{
    return state == Qt::Checked ? CheckBoxState::Ticked
                                : (state == Qt::PartiallyChecked ? CheckBoxState::Greyed : CheckBoxState::Clear);
}

Qt::CheckState QtCheckState(CheckBoxState state)
{
    switch (state) {
    case CheckBoxState::Ticked:
        return Qt::Checked;
    case CheckBoxState::Greyed:
        return Qt::PartiallyChecked;
    case CheckBoxState::Clear:
        break;
    }
    return Qt::Unchecked;
}

OptionsPage::OptionsPage(MainController& controller, QWidget* parent) : QWidget(parent), m_controller(controller)
{
    resize(TwipSize(6840, kOptionsPageHeight));
    auto* directories = new Frame(QStringLiteral("Directory Options"), this);
    // Taller than designed by the rows under the date option (the taken-date box, the video
    // clock, the undated bin); the frames below move down by them.
    directories->setGeometry(TwipRect(330, 90, 6195, 1755 + kDateRows));
    auto* creation = new QWidget(directories);
    creation->setGeometry(TwipRect(105, 210, 6015, 1500 + kDateRows));
    m_directoryCreation[0] = MakeControl<QRadioButton>(
        creation, QStringLiteral("Sma&rt directory creation (only create directories that will contain items)."),
        QStringLiteral("Only create directories that will contain at least one item."), TwipRect(75, 60, 5505, 255));
    SetTextColour(m_directoryCreation[0], Rgb(0, 0, 64));
    m_directoryCreation[1] = MakeControl<QRadioButton>(
        creation, QStringLiteral("Create # to &Z directories and place matching items into them."),
        QStringLiteral("Create directories #-Z regardless if they will contain any items."),
        TwipRect(75, 315, 4770, 255));
    SetTextColour(m_directoryCreation[1], Rgb(64, 0, 0));
    auto* catchAll = new QWidget(creation);
    catchAll->setGeometry(TwipRect(285, 600, 4260, 555));
    m_catchAll[0] = MakeControl<QRadioButton>(
        catchAll, QStringLiteral("Place &non-matching items into this catch-all directory:"),
        QStringLiteral("Any files or folders that don't start with # or A-Z will be placed into "
                       "this directory."),
        TwipRect(0, -15, 4170, 270));
    m_catchAll[1] = MakeControl<QRadioButton>(
        catchAll, QStringLiteral("Use the first &letter of items to create new directories."),
        QStringLiteral("If a file or folder doesn't start with # or A-Z, then a new directory "
                       "will be created based on the first letter of that file or folder"),
        TwipRect(0, 255, 4140, 255));
    m_catchAllName =
        MakeCentredBox(creation,
                       QStringLiteral("Name of the directory that non-matching items should be placed into "
                                      "(this directory will be created inside of the Destination directory)"),
                       TwipRect(4590, 585, 1335, 285));
    m_directoryCreation[2] = MakeControl<QRadioButton>(
        creation, QStringLiteral("Create directories based on &date of file using this format:"),
        QStringLiteral("Create one directory per date, named by each item's last-modified date and time "
                       "in this format."),
        TwipRect(75, 1125, 4590, 255));
    m_dateMask = MakeCentredBox(creation,
                                QStringLiteral("Date and time format of the directory names, in the formatting codes "
                                               "shown by the help picture beside this box."),
                                TwipRect(4590, 1110, 1065, 285));
    // The boxes have no caption of their own: their option's text stands beside them.
    m_catchAllName->setAccessibleName(QStringLiteral("Catch-all directory name"));
    m_dateMask->setAccessibleName(QStringLiteral("Date format"));
    m_help = new SvgPicture(QStringLiteral("help.svg"), creation);
    m_help->setGeometry(TwipRect(5700, 1140, 240, 240));
    m_help->setCursor(HelpCursor());
    m_help->MakeKeyboardReachable(QStringLiteral("Date formatting codes"));
    // Indented under the date option, as the catch-all options are under theirs; what goes
    // with the taken date is indented once more under its box.
    m_dateTaken = MakeControl<QCheckBox>(
        creation, QStringLiteral("Use the date a photo or video was &taken, where it has one"),
        QStringLiteral("Photos and videos go by the date stored inside them by the camera or phone; "
                       "other items, and files without that date, by their last-modified date."),
        TwipRect(285, 1410, 5505, 240));
    const QString clockTip = QStringLiteral("Which clock a movie's header time is on: phones write UTC, many "
                                            "cameras their own local time.");
    m_videoClockLabel = new QLabel(QStringLiteral("Video clock:"), creation);
    m_videoClockLabel->setGeometry(TwipRect(570, 1680 + 15, 1035, 240));
    m_videoClockLabel->setToolTip(clockTip);
    m_videoClock[0] =
        MakeControl<QRadioButton>(creation, QStringLiteral("UTC (p&hones)"), clockTip, TwipRect(1650, 1680, 1500, 255));
    m_videoClock[1] = MakeControl<QRadioButton>(creation, QStringLiteral("Local time (c&ameras)"), clockTip,
                                                TwipRect(3240, 1680, 2100, 255));
    m_undatedBin = MakeControl<QCheckBox>(
        creation, QStringLiteral("Undated photos and videos &go into this directory:"),
        QStringLiteral("Photos and videos that hold no date taken go into this directory instead of by their "
                       "last-modified date."),
        TwipRect(570, 1965, 3975, 240));
    m_undatedBinName = MakeCentredBox(creation,
                                      QStringLiteral("Name of the directory for photos and videos without a date taken "
                                                     "(this directory will be created inside of the Destination "
                                                     "directory)"),
                                      TwipRect(4590, 1935, 1335, 285));
    m_undatedBinName->setAccessibleName(QStringLiteral("Undated directory name"));

    auto* items = new Frame(QStringLiteral("Items to Process"), this);
    items->setGeometry(TwipRect(330, 1935 + kDateRows, 6195, 630));
    m_folders =
        MakeControl<QCheckBox>(items, QStringLiteral("&Folders"),
                               QStringLiteral("Only copy or move folders that reside in the Source directories"),
                               TwipRect(165, 255, 975, 240));
    m_files = MakeControl<QCheckBox>(items, QStringLiteral("F&iles"),
                                     QStringLiteral("Only copy or move files that reside in the Source directories"),
                                     TwipRect(1185, 255, 690, 240));
    auto* divider = new MultiRule(items);
    divider->setGeometry(TwipRect(1980, 150, 90, 390));
    divider->SetOrientation(0);
    m_subDirs = MakeControl<QCheckBox>(
        items, QStringLiteral("Process all files, including in s&ub-directories. (N/A)"),
        QStringLiteral("Process all files in all directories. Directories themselves will not be "
                       "processed."),
        TwipRect(2205, 240, 3945, 240));
    m_subDirs->setEnabled(false);

    auto* mode = new Frame(QStringLiteral("Mode"), this);
    mode->setGeometry(TwipRect(330, 2655 + kDateRows, 6195, 630));
    auto* modeBox = new QWidget(mode);
    modeBox->setGeometry(TwipRect(105, 180, 6000, 390));
    m_mode[0] = MakeControl<QRadioButton>(
        modeBox, QStringLiteral("C&opy items to the destination."),
        QStringLiteral("Copy the source items into the destination directory, leaving the source "
                       "files alone."),
        TwipRect(90, 45, 2550, 285));
    m_mode[1] = MakeControl<QRadioButton>(
        modeBox, QStringLiteral("&Move items to the destination."),
        QStringLiteral("Remove the source items from their directories and place them into the "
                       "destination directory. A move can be undone from the run's last page or with "
                       "karvel-sieve --undo."),
        TwipRect(2790, 45, 2565, 285));

    // One frame row below the mode, as the mode's frame is; a later option takes the next.
    auto* clash = new Frame(QStringLiteral("When the Bin Already Holds the Name"), this);
    clash->setGeometry(TwipRect(330, kNameClashTop, 6195, 630));
    auto* clashBox = new QWidget(clash);
    clashBox->setGeometry(TwipRect(105, 180, 6000, 390));
    m_nameClash[0] = MakeControl<QRadioButton>(
        clashBox, QStringLiteral("B&y mode"),
        QStringLiteral("A copy replaces the bin's item, keeping the old one in the Trash; a moved item stays in "
                       "its source."),
        TwipRect(90, 45, 1290, 285));
    m_nameClash[1] =
        MakeControl<QRadioButton>(clashBox, QStringLiteral("&Keep both"),
                                  QStringLiteral("The item takes the next free name, such as \"report (2).pdf\"."),
                                  TwipRect(1530, 45, 1290, 285));
    m_nameClash[2] = MakeControl<QRadioButton>(
        clashBox, QStringLiteral("R&eplace"),
        QStringLiteral("Copies and moves replace the bin's item, keeping the old one in the Trash."),
        TwipRect(2970, 45, 1290, 285));
    m_nameClash[3] = MakeControl<QRadioButton>(
        clashBox, QStringLiteral("Lea&ve in the source"),
        QStringLiteral("The item stays in its source; the log says that the bin holds another item of its name."),
        TwipRect(4410, 45, 1545, 285));

    GroupOptions(m_directoryCreation, this);
    GroupOptions(m_catchAll, this);
    GroupOptions(m_mode, this);
    GroupOptions(m_videoClock, this);
    GroupOptions(m_nameClash, this);
    for (int i = 0; i < 3; ++i)
        connect(m_directoryCreation[std::size_t(i)], &QRadioButton::clicked, this,
                [this, i] { m_controller.optDirectoryCreation_Click(i); });
    for (int i = 0; i < 2; ++i) {
        connect(m_catchAll[std::size_t(i)], &QRadioButton::clicked, this,
                [this, i] { m_controller.optCatchAllDirectory_Click(i); });
        connect(m_mode[std::size_t(i)], &QRadioButton::clicked, this, [this, i] { m_controller.optMode_Click(i); });
        connect(m_videoClock[std::size_t(i)], &QRadioButton::clicked, this,
                [this, i] { m_controller.optVideoClock_Click(i); });
    }
    for (int i = 0; i < 4; ++i)
        connect(m_nameClash[std::size_t(i)], &QRadioButton::clicked, this,
                [this, i] { m_controller.optNameClash_Click(i); });
    connect(m_catchAllName, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller.txtCatchAllDirectory_Change(text.toStdString()); });
    connect(m_dateMask, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller.txtDateFormatting_Change(text.toStdString()); });
    connect(m_undatedBinName, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_controller.txtUndatedBin_Change(text.toStdString()); });
    BuildKeepSorting();
    FitRows(creation, catchAll, items, divider, modeBox, clashBox, m_keepBox);
    // A wider window widens the frames; their rows keep their places.
    auto* anchors = new Anchors(this);
    for (QWidget* frame : {directories, items, mode, clash})
        anchors->Add(frame, kGrowWide);
    anchors->Add(m_keepBox, kGrowWide);
    connect(m_help, &SvgPicture::Clicked, this, [this] { m_controller.imgDateFormatting_Click(); });
    connect(m_folders, &QCheckBox::clicked, this,
            [this] { m_controller.chkProcessFolders_Click(WizardCheckState(m_folders->checkState())); });
    connect(m_files, &QCheckBox::clicked, this,
            [this] { m_controller.chkProcessFiles_Click(WizardCheckState(m_files->checkState())); });
    connect(m_dateTaken, &QCheckBox::clicked, this,
            [this] { m_controller.chkDateTaken_Click(WizardCheckState(m_dateTaken->checkState())); });
    connect(m_undatedBin, &QCheckBox::clicked, this,
            [this] { m_controller.chkUndatedBin_Click(WizardCheckState(m_undatedBin->checkState())); });
    connect(m_subDirs, &QCheckBox::clicked, this,
            [this] { m_controller.chkProcessFilesSubDirs_Click(WizardCheckState(m_subDirs->checkState())); });
}

void OptionsPage::BuildKeepSorting()
{
    // Its panel spans the frames above it.
    m_keepBox = new QWidget(this);
    m_keepBox->setGeometry(TwipRect(330, kKeepSortingTop, 6195, kKeepSortingHeight));
    m_keepSorting = MakeControl<QCheckBox>(
        m_keepBox, QStringLiteral("Keep sorting ne&w items as they arrive"),
        QStringLiteral("After Finish, a background service of your own (karvel-watch) sorts each new item of the "
                       "sources with these options once it is complete, also after you log in again. Clear the box "
                       "and Finish a run to stop it."),
        TwipRect(105, 0, 3600, 255));
    m_keepSortingNote = new QLabel(m_keepBox);
    m_keepSortingNote->setToolTip(kMoveNoteWhole);
    connect(m_keepSorting, &QCheckBox::clicked, this,
            [this] { m_controller.chkKeepSorting_Click(WizardCheckState(m_keepSorting->checkState())); });
}

void OptionsPage::FitRows(QWidget* creation, QWidget* catchAll, QWidget* items, QWidget* divider, QWidget* modeBox,
                          QWidget* clashBox, QWidget* keepBox)
{
    // Panels may reach the inner edge of their frames, 3 pixels in from the frame's right side.
    const auto frameInner = [](QWidget* panel) { return panel->parentWidget()->width() - 3 - panel->x(); };
    creation->resize(frameInner(creation), creation->height());
    modeBox->resize(frameInner(modeBox), modeBox->height());
    clashBox->resize(frameInner(clashBox), clashBox->height());
    keepBox->resize(keepBox->width() - 3, keepBox->height()); // as far as the frames' inner edge
    const int creationRight = creation->width();
    FitRow({m_directoryCreation[0]}, creationRight);
    FitRow({m_directoryCreation[1]}, creationRight);
    FitNameBoxes(catchAll, creationRight);
    FitRow({m_dateTaken}, creationRight);
    FitRow({m_videoClockLabel, m_videoClock[0], m_videoClock[1]}, creationRight);
    FitRow({m_folders, m_files, divider, m_subDirs}, items->width() - 3);
    FitRow({m_mode[0], m_mode[1]}, modeBox->width());
    FitRow({m_nameClash[0], m_nameClash[1], m_nameClash[2], m_nameClash[3]}, clashBox->width());
    FitRow({m_keepSorting}, keepBox->width());
    // The note takes what the box's caption leaves of the row.
    m_keepSorting->resize(std::min(CaptionWidth(m_keepSorting), keepBox->width() - m_keepSorting->x()),
                          m_keepSorting->height());
    const int noteLeft = std::min(m_keepSorting->x() + m_keepSorting->width() + Px(60), keepBox->width());
    m_keepSortingNote->setGeometry(noteLeft, 0, keepBox->width() - noteLeft, keepBox->height());
}

void OptionsPage::FitNameBoxes(QWidget* catchAll, int creationRight)
{
    // The three name boxes stand in one column after their captions: as far right as the
    // captions need, but no further than leaves the date row its whole mask box and the help
    // picture. A caption that still does not fit before the column is shortened; its option
    // keeps its place.
    const std::array<QWidget*, 3> captions{m_catchAll[0], m_directoryCreation[2], m_undatedBin};
    const std::array<QLineEdit*, 3> boxes{m_catchAllName, m_dateMask, m_undatedBinName};
    const auto left = [&](const QWidget* caption) { return caption->mapTo(catchAll->parentWidget(), QPoint()).x(); };
    // The mask box shows the default mask whole, in whatever face the desktop has.
    const int maskWidth = std::max(
        m_dateMask->width(),
        LineEditWidthFor(m_dateMask, QString::fromUtf8(kDefaultDateMask.data(), qsizetype(kDefaultDateMask.size()))));
    const int helpGap = m_help->x() - (m_dateMask->x() + m_dateMask->width());
    int boxLeft = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxLeft = std::max({boxLeft, boxes[i]->x(), left(captions[i]) + CaptionWidth(captions[i]) + 1});
    // Short of room, the help picture closes up to the mask box.
    boxLeft = std::min(boxLeft, creationRight - m_help->width() - 1 - maskWidth);
    for (QLineEdit* box : boxes)
        box->setGeometry(boxLeft, box->y(), std::min(box->width(), creationRight - boxLeft), box->height());
    m_dateMask->resize(maskWidth, m_dateMask->height());
    m_help->move(std::min(boxLeft + maskWidth + helpGap, creationRight - m_help->width()), m_help->y());
    // The catch-all pair's panel reaches the frame: only its first option has a box beside it.
    catchAll->resize(creationRight - catchAll->x(), catchAll->height());
    FitRow({m_catchAll[1]}, catchAll->width());
    for (QWidget* caption : captions)
        FitRow({caption}, boxLeft - 1 - (left(caption) - caption->x()));
}

void OptionsPage::Apply(const MainPageState& state)
{
    for (int i = 0; i < 3; ++i)
        Check(m_directoryCreation[std::size_t(i)], static_cast<int>(state.DirectoryCreation) == i);
    for (int i = 0; i < 2; ++i) {
        Check(m_catchAll[std::size_t(i)], static_cast<int>(state.CatchAllOption) == i);
        m_catchAll[std::size_t(i)]->setEnabled(state.CatchAllOptionsEnabled);
        Check(m_mode[std::size_t(i)], static_cast<int>(state.Mode) == i);
    }
    m_catchAllName->setEnabled(state.CatchAllNameEnabled);
    m_dateMask->setEnabled(state.DateMaskEnabled);
    m_dateTaken->setEnabled(state.DateTakenEnabled);
    m_dateTaken->setCheckState(QtCheckState(state.DateTaken));
    m_videoClockLabel->setEnabled(state.VideoClockEnabled);
    for (int i = 0; i < 2; ++i) {
        Check(m_videoClock[std::size_t(i)], static_cast<int>(state.VideoClock) == i);
        m_videoClock[std::size_t(i)]->setEnabled(state.VideoClockEnabled);
    }
    m_undatedBin->setEnabled(state.UndatedBinEnabled);
    m_undatedBin->setCheckState(QtCheckState(state.UndatedBin));
    m_undatedBinName->setEnabled(state.UndatedBinNameEnabled);
    ShowText(m_undatedBinName, state.UndatedBinName);
    for (int i = 0; i < 4; ++i)
        Check(m_nameClash[std::size_t(i)], static_cast<int>(state.OnClash) == i);
    ShowText(m_catchAllName, state.CatchAllName);
    ShowText(m_dateMask, state.DateMask);
    m_folders->setCheckState(QtCheckState(state.ProcessFolders));
    m_files->setCheckState(QtCheckState(state.ProcessFiles));
    m_subDirs->setCheckState(QtCheckState(state.ProcessFilesSubDirs));
    m_keepSorting->setCheckState(QtCheckState(state.KeepSorting));
    ShowKeepSortingNote(state.Mode == TransferMode::Move ? kMoveNote : QString());
}

void OptionsPage::ShowKeepSortingNote(const QString& note)
{
    // A font too large for the row shortens the note; its tooltip and the box's description
    // keep it whole.
    const QString shown = m_keepSortingNote->fontMetrics().elidedText(note, Qt::ElideRight, m_keepSortingNote->width());
    m_keepSortingNote->setVisible(!shown.isEmpty());
    if (m_keepSortingNote->text() == shown)
        return;
    m_keepSortingNote->setText(shown);
    m_keepSorting->setAccessibleDescription(note.isEmpty() ? QString() : kMoveNoteWhole);
}

} // namespace karvel
