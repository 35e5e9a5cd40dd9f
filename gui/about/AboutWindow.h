#pragma once

// The About window: title, version, build and date, a disclaimer, links to the maker's site
// and forum, and an invitation to donate. Modal over its owner, loaded afresh for each showing.

#include <QDialog>
#include <functional>

class QLabel;

namespace karvel {

class HyperLink;
class MultiRule;
class SvgPicture;

struct AboutAddresses
{
    QString homePage;    // the maker's home page, shown by its host name
    QString forum;       // the maker's forum
    QString productPage; // opened by the title and the logo
    QString donation;    // opened by the donation picture and text
};

class AboutWindow final : public QDialog
{
    Q_OBJECT
public:
    AboutWindow(QWidget* owner, AboutAddresses addresses, std::function<void(const QString&)> opener);

    QLabel* Title() const { return m_title; }
    QLabel* Version() const { return m_version; }
    QLabel* Build() const { return m_build; }
    QLabel* Date() const { return m_date; }
    QLabel* Disclaimer() const { return m_disclaimer; }
    QLabel* DonateText() const { return m_donateText; }
    SvgPicture* Logo() const { return m_logo; }
    SvgPicture* DonatePicture() const { return m_donatePicture; }
    HyperLink* Website() const { return m_website; }
    HyperLink* Forums() const { return m_forums; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AboutAddresses m_addresses;
    std::function<void(const QString&)> m_opener;
    QLabel* m_title;
    QLabel* m_version;
    QLabel* m_build;
    QLabel* m_date;
    QLabel* m_disclaimer;
    QLabel* m_donateText;
    SvgPicture* m_logo;
    SvgPicture* m_donatePicture;
    HyperLink* m_website;
    HyperLink* m_forums;
};

} // namespace karvel
