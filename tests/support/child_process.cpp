/*
 * Runs a registered routine in a second process of the same executable. The parent puts the
 * routine's name in an environment variable and starts the program; the child's main finds the
 * name, looks it up in the table and runs the routine instead of the tests. The table is filled by
 * registration objects, so both processes hold the same names.
 */
#include "tests/support/child_process.h"

#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <stdexcept>
#include <sys/resource.h>

namespace orrisweave::test_support {

namespace {

// Names the routine a child runs; its arguments follow the program name.
constexpr char routineVariable[] = "ORRISWEAVE_TEST_CHILD_ROUTINE";

QHash<QString, ChildRoutine>& routines() {
    // Constructed on first use, so registrations in other source files can run before main in
    // whatever order.
    static QHash<QString, ChildRoutine> registered;
    return registered;
}

} // namespace

ChildRoutineRegistration::ChildRoutineRegistration(const char* name, ChildRoutine routine) {
    routines().insert(QString::fromUtf8(name), std::move(routine));
}

std::optional<int> runRequestedChildRoutine() {
    const QString name = qEnvironmentVariable(routineVariable);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    const auto routine = routines().constFind(name);
    if (routine == routines().constEnd()) {
        qCritical("no child routine named %s", qPrintable(name));
        // The parent sees an unknown name as a normal end with exit code 2, not as an exception.
        return 2;
    }
    return (*routine)(QCoreApplication::arguments().mid(1));
}

ChildRun runChildRoutine(const QString& name, const QStringList& arguments,
                         std::chrono::milliseconds timeout) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(routineVariable), name);
    // Under AddressSanitizer freed memory would wait in its quarantine, still resident, and
    // swell what the child measures of itself.
    const QString sanitizerOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Appended, so options inherited from the parent's environment stay in force.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizerOptions + QStringLiteral(":quarantine_size_mb=0"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted()) {
        throw std::runtime_error("the child process did not start");
    }
    // Waiting in the event loop lets a server in this process answer the child; a blocking wait
    // would leave its requests hanging until the timeout.
    if (!spinEventLoopUntil([&] { return child.state() == QProcess::NotRunning; }, timeout)) {
        child.kill();
        child.waitForFinished();
        throw std::runtime_error("the child process did not end in time");
    }
    // Only a crash throws; a nonzero exit code is returned for the test to judge.
    if (child.exitStatus() != QProcess::NormalExit) {
        throw std::runtime_error("the child process crashed: " +
                                 child.readAllStandardError().toStdString());
    }
    return ChildRun{child.exitCode(), child.readAllStandardOutput(), child.readAllStandardError()};
}

qint64 peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024; // Linux counts it in KiB
}

} // namespace orrisweave::test_support
