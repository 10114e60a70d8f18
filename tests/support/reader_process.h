#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace orrisweave::test_support {

// What a started reader sees: the session bus it is to use, its storage folder, the certificates
// it trusts besides the system's, and a home of its own for settings and caches.
struct ReaderLaunch {
    // The `orrisweave` binary.
    QString executable;
    // The private session bus (DBUS_SESSION_BUS_ADDRESS).
    QString busAddress;
    // ORRISWEAVE_STORAGE_DIRECTORY: the library file and the other stores live there. Empty
    // sets none, so that the reader keeps its library in the home's data folder and starts
    // cloud sync, as a user's reader does.
    QString storageFolder;
    // A folder for the XDG configuration, cache, data, state and runtime folders, so that
    // preferences and caches of the test never reach the user's.
    QString homeFolder;
    // ORRISWEAVE_TEST_CA_CERTIFICATES (a PEM file); empty sets nothing.
    QString trustedCertificatesFile;
    // Set last, over everything above.
    QProcessEnvironment extraEnvironment;
    // Runs the reader without root's power to pass file permissions (dropFileAccessOverride),
    // so that read-only storage binds it as it binds a user.
    bool withoutFileAccessOverride = false;
    // Arguments for `executable` (a shell that sets what QProcessEnvironment cannot hold, bytes
    // that are not UTF-8, and then runs the reader, say).
    QStringList arguments;
    // The user the reader runs as, instead of the test's (which must be root to give it): user
    // id, group id and further groups. The home folder must be theirs.
    struct User {
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups;
    };
    std::optional<User> user;
    // Signals the reader starts with ignored, as a shell hands them over: SIGHUP under nohup,
    // SIGINT in a script's background job.
    QList<int> ignoredSignals;
};

// The environment a reader runs in: the test's own, without the test-run marker (ctest sets
// XCTestConfigurationFilePath, under which the application skips its first-start work), on
// Qt's offscreen platform, with the launch's bus, folders and trust, updates off and no
// system bus (an address that leads nowhere, so the sleep monitor sees none).
QProcessEnvironment readerEnvironment(const ReaderLaunch& launch);

// The real reader binary as a child process. Its standard output and error are collected (one
// stream), so that a test can show them when something goes wrong.
class ReaderProcess final {
public:
    explicit ReaderProcess(ReaderLaunch launch);
    // Kills a reader still running.
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // Starts the binary; throws std::runtime_error when it cannot be started.
    void start();
    // SIGKILL, and waits until the process is gone.
    void kill();
    // SIGTERM, and waits up to `grace` for the process to end; SIGKILL after that. True when it
    // ended by itself.
    bool terminate(std::chrono::milliseconds grace = std::chrono::seconds(10));
    // The same with another signal (SIGINT, SIGHUP, ...).
    bool endWith(int signal, std::chrono::milliseconds grace = std::chrono::seconds(10));
    bool isRunning() const;
    qint64 processID() const;
    // How the last run ended: its exit status and code (meaningless while it runs).
    QProcess::ExitStatus exitStatus() const { return process_->exitStatus(); }
    int exitCode() const { return process_->exitCode(); }
    // Everything the process has written so far, over all its runs.
    QByteArray output();

    const ReaderLaunch& launch() const { return launch_; }

private:
    void waitUntilGone(std::chrono::milliseconds timeout);

    ReaderLaunch launch_;
    std::unique_ptr<QProcess> process_;
    QByteArray output_;
};

} // namespace orrisweave::test_support
