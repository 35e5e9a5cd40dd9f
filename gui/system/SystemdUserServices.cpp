#include "gui/system/SystemdUserServices.h"

#include <QProcess>
#include <QStringList>

namespace karvel {
namespace {

// Long enough for a busy session; a manager that does not answer in it does not answer.
constexpr int kAnswerMs = 30'000;

ServiceOutcome Systemctl(const QStringList& arguments)
{
    QProcess systemctl;
    systemctl.setProcessChannelMode(QProcess::MergedChannels);
    systemctl.start(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + arguments);
    if (!systemctl.waitForStarted(kAnswerMs))
        return {false, "systemctl: " + systemctl.errorString().toStdString()};
    if (!systemctl.waitForFinished(kAnswerMs)) {
        systemctl.kill();
        systemctl.waitForFinished();
        return {false, "systemctl did not answer"};
    }
    const QString said = QString::fromLocal8Bit(systemctl.readAll()).trimmed();
    if (systemctl.exitStatus() != QProcess::NormalExit || systemctl.exitCode() != 0)
        return {false, said.isEmpty() ? "systemctl failed with status " + std::to_string(systemctl.exitCode())
                                      : said.toStdString()};
    return {};
}

} // namespace

ServiceOutcome SystemdUserServices::EnableAndStart(const std::string& unit)
{
    // Restarted, not only started: a watch already running takes the job as now written.
    const QString name = QString::fromStdString(unit);
    ServiceOutcome outcome = Systemctl({QStringLiteral("enable"), name});
    return outcome.done ? Systemctl({QStringLiteral("restart"), name}) : outcome;
}

ServiceOutcome SystemdUserServices::StopAndDisable(const std::string& unit)
{
    return Systemctl({QStringLiteral("disable"), QStringLiteral("--now"), QString::fromStdString(unit)});
}

} // namespace karvel
