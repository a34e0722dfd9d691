#include "ProbedRun.h"

#include <QDir>

namespace fovelan::test {

QString ProbedRun::probe(const QString& what) const
{
    const QString head = "probe: " + what + " ";
    for (const QString& line : lines) {
        if (line.startsWith(head))
            return line.mid(head.size());
    }
    return QString();
}

double ProbedRun::secondsTo(const QString& what) const
{
    bool stamped = false;
    const qint64 nanoseconds = probe(what).toLongLong(&stamped);
    if (!stamped)
        return -1.0;
    const std::chrono::steady_clock::time_point moment{std::chrono::nanoseconds(nanoseconds)};
    return std::chrono::duration<double>(moment - started).count();
}

QString ProbedRun::transcript() const
{
    return lines.join('\n') + "\n--- standard error:\n" + errors;
}

ProbedRun runProbed(const QString& program, const QString& probe, const QString& home,
                    const QProcessEnvironment& extra, int limitMilliseconds, const QStringList& unset)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : unset)
        environment.remove(variable);
    // First, so that the private folders stay and the sanitizer's options
    // given here are added to.
    environment.insert(extra);
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = QDir(home).filePath(variable);
        QDir().mkpath(folder);
        environment.insert(variable, folder);
    }
    // The platform comes from the command line, as a user would give it.
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("LD_PRELOAD", probe);
    // A sanitised program wants its runtime first among the libraries; the
    // probe, built the same way, brings it along.
    const QString sanitizer = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS", (sanitizer.isEmpty() ? QString() : sanitizer + ":") + "verify_asan_link_order=0");

    QProcess process;
    process.setProcessEnvironment(environment);
    ProbedRun result;
    result.started = std::chrono::steady_clock::now();
    process.start(program, {"-platform", "offscreen"});
    result.finished = process.waitForFinished(limitMilliseconds);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n');
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

} // namespace fovelan::test
