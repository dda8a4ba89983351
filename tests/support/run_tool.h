#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmor::test {

// How a program the tests start ended: its exit code (-1 when it crashed or
// did not finish in time), and what it wrote.
struct ToolResult {
    int code = -1;
    QString out;
    QString err;
};

struct ToolOptions {
    QByteArray input;               // written to its standard input, which is then closed
    QString working_dir;            // empty: the test's own
    int timeout_ms = 60000;         // then it is killed and the result says so
    std::function<void()> in_child; // runs in the child before the program starts
};

// Runs a program (ours or a reference tool) to its end. A program that does
// not finish in time is killed, and its result has code -1 and says so in err.
ToolResult run_tool(const QString& program, const QStringList& args, const ToolOptions& options = {});

} // namespace velmor::test
