/*
 * Builds the modal About dialog at fixed twip positions: a banner and a logo on the left, and,
 * inside a frame, the title, the version, build and date labels, a disclaimer, two links, a rule
 * and a donation picture with its text. Every click that leads away goes through the opener handed
 * in, with an address from the AboutAddresses the window keeps. The pictures report clicks by
 * their Clicked signal. The title and the donation text are plain labels, so the window's event
 * filter watches them and opens the product page or the donation address when the left button is
 * released over them.
 */
#include "gui/about/AboutWindow.h"

#include "core/wizard/AboutTexts.h"
#include "gui/Twips.h"
#include "gui/controls/Frame.h"
#include "gui/controls/HyperLink.h"
#include "gui/controls/MultiRule.h"
#include "gui/controls/PlacedControls.h"
#include "gui/controls/SvgPicture.h"
#include "gui/controls/WindowFont.h"

#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

namespace karvel {
namespace {

// Caption, address and highlight colour go in one HyperLinkProperties applied by ReadProperties,
// then the link is moved to the twip position converted to logical pixels.
HyperLink* MakeLink(QWidget* parent, const QString& caption, const QString& url, int left, int top,
                    const std::function<void(const QString&)>& opener)
{
    auto* link = new HyperLink(parent, opener);
    HyperLinkProperties stored;
    stored.Caption = caption;
    stored.URL = url;
    stored.HilightColour = kLinkHilight;
    link->ReadProperties(stored);
    link->move(Px(left), Px(top));
    return link;
}

} // namespace

// The window flags keep only a title and a close button and ask for a fixed size; the addresses
// and the opener are moved in before any lambda below captures this.
AboutWindow::AboutWindow(QWidget* owner, AboutAddresses addresses, std::function<void(const QString&)> opener)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      m_addresses(std::move(addresses)), m_opener(std::move(opener))
{
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(ProgramIcon());
    setFont(WindowFont());
    setModal(true);
    // 6030 by 3030 twips is 402 by 202 logical pixels at a LayoutScale of 1.
    setFixedSize(TwipSize(6030, 3030));

    auto* banner = new SvgPicture(QStringLiteral("about-banner.svg"), this);
    banner->setGeometry(TwipRect(15, 15, 1485, 3000));
    // A white square 1260 twips on a side behind the logo; the 720-twip logo sits 270 twips in
    // from its left and right sides.
    auto* logoBack = new QLabel(this);
    logoBack->setGeometry(TwipRect(120, 120, 1260, 1260));
    logoBack->setStyleSheet(QStringLiteral("background: #ffffff;"));
    m_logo = new SvgPicture(QStringLiteral("karvel.svg"), this);
    m_logo->setGeometry(TwipRect(390, 405, 720, 720));
    m_logo->setCursor(Qt::PointingHandCursor);
    // Only the logo is made keyboard reachable here; the donation picture is left as made.
    m_logo->MakeKeyboardReachable(QStringLiteral("Karvel's product page"));
    connect(m_logo, &SvgPicture::Clicked, this, [this] { m_opener(m_addresses.productPage); });

    auto* frame = new Frame(QString(), this);
    // The frame starts 75 twips above the window's top and the body 150 twips down inside it, so
    // the body's top lands at 75 twips in window coordinates.
    frame->setGeometry(TwipRect(1560, -75, 4455, 3090));
    auto* body = new QWidget(frame);
    body->setGeometry(TwipRect(75, 150, 4320, 2880));

    m_title = new QLabel(QString::fromUtf8(kAboutTitle), body);
    m_title->setFont(WindowFont(9, true));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setGeometry(TwipRect(15, 15, 4350, 210));
    m_title->setCursor(Qt::PointingHandCursor);
    // As a plain label, the title has no click signal; its release reaches eventFilter instead.
    m_title->installEventFilter(this);

    MakeLabel(body, QStringLiteral("Version"), 120, 330, true);
    m_version = MakeLabel(body, QString::fromStdString(VersionText()), 855, 330);
    MakeLabel(body, QStringLiteral("Build"), 3285, 330, true);
    m_build = MakeLabel(body, QString::fromStdString(BuildText()), 3810, 330);
    MakeLabel(body, QStringLiteral("Date"), 135, 570, true);
    m_date = MakeLabel(body, QString::fromUtf8(kAboutDate), 855, 570);

    m_disclaimer = new QLabel(QStringLiteral("Use this software at your own risk: neither its maker nor its author "
                                             "is responsible for any direct or indirect damage it may cause to your "
                                             "PC or its software."),
                              body);
    m_disclaimer->setWordWrap(true);
    m_disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_disclaimer->setGeometry(TwipRect(225, 1005, 3915, 690));

    // The home page link shows only the host of its address, so an address that QUrl finds no host
    // in gives an empty caption.
    m_website = MakeLink(body, QUrl(m_addresses.homePage).host(), m_addresses.homePage, 360, 1740, m_opener);
    m_forums = MakeLink(body, QStringLiteral("Forums"), m_addresses.forum, 3120, 1740, m_opener);

    auto* rule = new MultiRule(body);
    rule->setGeometry(TwipRect(315, 2085, 3405, 135));
    rule->SetOrientation(0);

    m_donatePicture = new SvgPicture(QStringLiteral("donate.svg"), body);
    m_donatePicture->setGeometry(TwipRect(480, 2265, 930, 465));
    m_donatePicture->setCursor(Qt::PointingHandCursor);
    connect(m_donatePicture, &SvgPicture::Clicked, this, [this] { m_opener(m_addresses.donation); });

    m_donateText = new QLabel(QString::fromUtf8(kAboutDonate), body);
    m_donateText->setWordWrap(true);
    m_donateText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_donateText->setGeometry(TwipRect(1560, 2205, 2655, 600));
    m_donateText->setCursor(Qt::PointingHandCursor);
    // Like the title, the donation text is a label whose click is caught by eventFilter.
    m_donateText->installEventFilter(this);
}

// Acts on release rather than press, and only while the pointer is still inside the label, so
// pressing and then dragging off opens nothing; the event is always passed on to QDialog, never
// consumed here.
bool AboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_title || watched == m_donateText) && event->type() == QEvent::MouseButtonRelease) {
        // Both casts rest on the checks above: a MouseButtonRelease event is a QMouseEvent, and
        // both watched objects are labels.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* label = static_cast<QWidget*>(watched);
        // For a label 290 by 14 pixels, a release at (300, 5) lies outside its rect and opens
        // nothing.
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint()))
            m_opener(watched == m_title ? m_addresses.productPage : m_addresses.donation);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace karvel
