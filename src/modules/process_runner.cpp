#include "modules/process_runner.h"

#include "modules/zenthora_admin.h"

#include <QProcess>
#include <QStringList>

namespace zenthora_admin {

namespace {

QStringList arguments_of(const std::vector<std::string>& argv)
{
    QStringList arguments;
    for (auto it = argv.begin() + 1; it != argv.end(); ++it)
        arguments << QString::fromStdString(*it);
    return arguments;
}

} // namespace

ProcessResult run_process_and_wait(const std::vector<std::string>& argv, bool capture_output)
{
    ProcessResult result;
    if (argv.empty())
        return result;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!capture_output)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(argv.front()), arguments_of(argv));
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    process.waitForFinished(-1);
    if (capture_output)
        // The tool writes in the system's encoding; the engine's text is UTF-8.
        result.standard_output = QString::fromLocal8Bit(process.readAllStandardOutput()).toStdString();
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

bool start_process_detached(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    QProcess process;
    process.setProgram(QString::fromStdString(argv.front()));
    process.setArguments(arguments_of(argv));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace zenthora_admin
