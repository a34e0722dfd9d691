#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace fovelan::test {

// What the built program wrote and how it ended, started with the start-up
// probe preloaded (StartupProbe.cpp).
struct ProbedRun
{
    // Just before the process was started, on the clock the probe stamps on.
    std::chrono::steady_clock::time_point started;
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList lines;
    QString errors;

    // The text after "probe: " + what; empty when the probe did not say it.
    QString probe(const QString& what) const;
    // Seconds from the start to the moment the probe stamped as what
    // ("shown", "painted"); negative when it stamped none.
    double secondsTo(const QString& what) const;
    QString transcript() const;
};

// Starts program headless ("-platform offscreen", as a user gives it) with
// probe preloaded, its settings and data in home (HOME and the XDG folders
// inside it, never the user's), the variables of extra added (the
// sanitizer's options of extra are kept and added to) and those that unset
// names taken away; waits at most limitMilliseconds and kills it if it has
// not ended by then.
ProbedRun runProbed(const QString& program, const QString& probe, const QString& home,
                    const QProcessEnvironment& extra, int limitMilliseconds, const QStringList& unset = {});

} // namespace fovelan::test
