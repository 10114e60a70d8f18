/*
 * Launches a child process with a prepared environment, collects its output and ends it by signal.
 * start() builds the environment, prepares the runtime folder and installs a hook that adjusts the
 * child's rights and signals before the binary runs. Ending a running process goes through
 * waitUntilGone, which spins the event loop instead of blocking, so that QProcess can notice the
 * exit. Output moves from QProcess's buffer into output_, which is kept from one start to the
 * next.
 */
#include "tests/support/reader_process.h"

#include "tests/support/file_access_override.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <grp.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {

// Begins with a copy of the test's environment, so a variable not touched here reaches the reader
// unchanged. With the home folder "/tmp/h", XDG_CONFIG_HOME becomes "/tmp/h/config".
QProcessEnvironment readerEnvironment(const ReaderLaunch& launch) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"XCTestConfigurationFilePath"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
    environment.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--disable-gpu"_s);
    environment.insert(u"ORRISWEAVE_DISABLE_APP_UPDATES"_s, u"1"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, launch.busAddress);
    const QDir home(launch.homeFolder);
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s,
                       u"unix:path="_s + home.filePath(u"no-system-bus"_s));
    if (launch.storageFolder.isEmpty()) {
        // Removed explicitly, because the copied environment may already hold them.
        environment.remove(u"ORRISWEAVE_STORAGE_DIRECTORY"_s);
        environment.remove(u"ORRISWEAVE_DISABLE_CLOUD_SYNC"_s);
    } else {
        environment.insert(u"ORRISWEAVE_STORAGE_DIRECTORY"_s, launch.storageFolder);
    }
    if (!launch.trustedCertificatesFile.isEmpty()) {
        environment.insert(u"ORRISWEAVE_TEST_CA_CERTIFICATES"_s, launch.trustedCertificatesFile);
    } else {
        environment.remove(u"ORRISWEAVE_TEST_CA_CERTIFICATES"_s);
    }
    environment.insert(u"HOME"_s, launch.homeFolder);
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_STATE_HOME"_s, home.filePath(u"state"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.filePath(u"runtime"_s));
    // An entry here replaces one of the same name, but cannot unset a variable.
    environment.insert(launch.extraEnvironment);
    return environment;
}

ReaderProcess::ReaderProcess(ReaderLaunch launch)
    : launch_(std::move(launch)), process_(std::make_unique<QProcess>()) {
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setProgram(launch_.executable);
}

ReaderProcess::~ReaderProcess() {
    // kill() spins the event loop, so other objects' handlers can run during this destructor.
    if (isRunning()) {
        kill();
    }
}

void ReaderProcess::start() {
    if (isRunning()) {
        throw std::runtime_error("the reader is already running");
    }
    // The runtime folder must be private to the user, or Qt warns and uses another.
    const QString runtime = QDir(launch_.homeFolder).filePath(u"runtime"_s);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (launch_.user) {
        static_cast<void>(::chown(QFile::encodeName(runtime).constData(), launch_.user->uid,
                                  launch_.user->gid) == 0);
    }
    process_->setProcessEnvironment(readerEnvironment(launch_));
    process_->setArguments(launch_.arguments);
    // Runs in the forked child before exec, on copies of the launch settings. A failed step leaves
    // with _exit, which skips the exit handlers and stream flushing inherited from the test, and
    // the binary never runs with the wrong rights.
    process_->setChildProcessModifier([withoutOverride = launch_.withoutFileAccessOverride,
                                       ignored = launch_.ignoredSignals, user = launch_.user] {
        if (withoutOverride && !dropFileAccessOverride()) {
            ::_exit(126);
        }
        // The user id goes last: setting groups and the group id needs the privilege that setuid
        // gives up.
        if (user && (::setgroups(user->groups.size(), user->groups.data()) != 0 ||
                     ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)) {
            ::_exit(126);
        }
        // An ignored disposition survives exec, as nohup's does.
        for (const int signal : ignored) {
            ::signal(signal, SIG_IGN);
        }
    });
    process_->start();
    if (!process_->waitForStarted(30000)) {
        throw std::runtime_error("the reader did not start: " +
                                 process_->errorString().toStdString());
    }
}

void ReaderProcess::kill() {
    if (!isRunning()) {
        return;
    }
    process_->kill();
    waitUntilGone(std::chrono::seconds(30));
}

bool ReaderProcess::terminate(std::chrono::milliseconds grace) {
    return endWith(SIGTERM, grace);
}

bool ReaderProcess::endWith(int signal, std::chrono::milliseconds grace) {
    if (!isRunning()) {
        return true;
    }
    ::kill(pid_t(process_->processId()), signal);
    waitUntilGone(grace);
    if (!isRunning()) {
        // QProcess reports death by a signal as CrashExit, so true needs a reader that handles the
        // signal and exits, with whatever code.
        return process_->exitStatus() == QProcess::NormalExit;
    }
    kill();
    return false;
}

bool ReaderProcess::isRunning() const {
    return process_->state() != QProcess::NotRunning;
}

qint64 ReaderProcess::processID() const {
    return process_->processId();
}

QByteArray ReaderProcess::output() {
    output_ += process_->readAll();
    return output_;
}

void ReaderProcess::waitUntilGone(std::chrono::milliseconds timeout) {
    // The event loop keeps running meanwhile: the test's own servers answer from it.
    spinEventLoopUntil([this] { return !isRunning(); }, timeout);
    // Moves what is left in the buffer to output_, after a time-out too; output() later appends
    // only what is new.
    output_ += process_->readAll();
}

} // namespace orrisweave::test_support
