/*
 * Starts a program with QProcess, feeds it the given input and waits for it to end, turning a
 * failed start, a timeout or a crash into code -1 with the reason in err.
 */
#include "support/run_tool.h"

#include <QProcess>

namespace velmor::test {

ToolResult run_tool(const QString& program, const QStringList& args, const ToolOptions& options)
{
    QProcess process;
    if (options.in_child)
        process.setChildProcessModifier(options.in_child);
    if (!options.working_dir.isEmpty())
        process.setWorkingDirectory(options.working_dir);
    process.start(program, args);
    if (!process.waitForStarted(options.timeout_ms))
        return {-1, QString(), QStringLiteral("could not start %1: %2").arg(program, process.errorString())};
    if (!options.input.isEmpty())
        process.write(options.input);
    // The write channel is closed even without input, so a program reading standard input sees its
    // end instead of waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(options.timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return {-1, QString::fromUtf8(process.readAllStandardOutput()),
                QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(options.timeout_ms)};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace velmor::test
