/*
 * Turns a message description from the core into a modal QMessageBox over the owner, and maps the
 * button pressed back to a MessageAnswer. A text laid out with tabs is turned into an HTML table
 * first; every other text is shown as plain text.
 */
#include "gui/wizard/QtMessageBoxes.h"

#include <QMessageBox>

namespace karvel {
namespace {

QMessageBox::Icon IconFor(MessageLook look)
{
    switch (look) {
    case MessageLook::Information:
        return QMessageBox::Information;
    case MessageLook::Warning:
        return QMessageBox::Warning;
    case MessageLook::Error:
        return QMessageBox::Critical;
    case MessageLook::Question:
        return QMessageBox::Question;
    }
    // Reached only for a value outside the enum's four cases.
    return QMessageBox::NoIcon;
}

// A text laid out with tabs (the formatting codes) becomes a table, since a label's tab stops
// are far too wide for it; every other text stays plain.
QString TabbedTextAsTable(const QString& text)
{
    // The pre style keeps runs of spaces in the plain lines as they were written.
    QString html = QStringLiteral("<div style=\"white-space:pre\">");
    bool inTable = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('\t'))) {
            if (!inTable)
                html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
            inTable = true;
            html += QStringLiteral("<tr><td width=\"16\"></td>");
            // Empty parts are dropped, so the leading tab adds no cell, and a line of tab, Name,
            // tab, tab, Size gives just the two cells Name and Size.
            for (const QString& cell : line.split(QLatin1Char('\t'), Qt::SkipEmptyParts))
                html += QStringLiteral("<td style=\"padding-right:12px\">") + cell.toHtmlEscaped() +
                        QStringLiteral("</td>");
            html += QStringLiteral("</tr>");
            continue;
        }
        if (inTable)
            html += QStringLiteral("</table>");
        inTable = false;
        // An empty line needs a character to take its height.
        html += QStringLiteral("<p style=\"margin:0\">") +
                (line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped()) + QStringLiteral("</p>");
    }
    if (inTable)
        html += QStringLiteral("</table>");
    return html + QStringLiteral("</div>");
}

} // namespace

MessageAnswer QtMessageBoxes::ShowMessage(MessageId /*id*/, const MessageBoxText& box)
{
    QString text = QString::fromUtf8(box.text.data(), static_cast<qsizetype>(box.text.size()));
    // Line ends are turned into plain newlines first; otherwise a carriage return would stay at
    // the end of each split line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const bool question = box.look == MessageLook::Question;
    QString title = QString::fromUtf8(box.title.data(), static_cast<qsizetype>(box.title.size()));
    // An empty title falls back to the application's title.
    if (title.isEmpty())
        title = QString::fromUtf8(kApplicationTitle.data(), static_cast<qsizetype>(kApplicationTitle.size()));
    QMessageBox message(IconFor(box.look), title, text, question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                        m_owner);
    // Plain text is used otherwise, so any markup in a message shows as written.
    if (text.contains(QLatin1Char('\t'))) {
        message.setTextFormat(Qt::RichText);
        message.setText(TabbedTextAsTable(text));
    } else {
        message.setTextFormat(Qt::PlainText);
    }
    if (question)
        message.setDefaultButton(box.defaultNo ? QMessageBox::No : QMessageBox::Yes);
    else
        message.setDefaultButton(QMessageBox::Ok);
    const int answer = message.exec();
    // A box that is not a question can only answer Ok; in a question, anything but Yes counts as
    // No.
    if (!question)
        return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

} // namespace karvel
