#include "wizard/QtMessageBoxes.h"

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
    return QMessageBox::NoIcon;
}

} // namespace

MessageAnswer QtMessageBoxes::ShowMessage(MessageId /*id*/, const MessageBoxText& box)
{
    QString text = QString::fromUtf8(box.text.data(), static_cast<qsizetype>(box.text.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const bool question = box.look == MessageLook::Question;
    QMessageBox message(IconFor(box.look),
                        QString::fromUtf8(box.title.data(), static_cast<qsizetype>(box.title.size())), text,
                        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, m_owner);
    message.setTextFormat(Qt::PlainText);
    message.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    const int answer = message.exec();
    if (!question)
        return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

} // namespace karvel
