#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace orrisweave::test_support {

// Some things only a fresh process shows, such as its peak memory. A test starts its own program
// again as a child that runs one registered routine instead of the tests, while the test keeps
// its event loop, and with it its test server, running.

// A child routine: takes the arguments the test passed, writes what it found to standard
// output, and returns the child's exit code.
using ChildRoutine = std::function<int(const QStringList& arguments)>;

// Registers `routine` under `name`; meant for a namespace-scope object in a test file.
class ChildRoutineRegistration final {
public:
    ChildRoutineRegistration(const char* name, ChildRoutine routine);
};

// Runs the routine this process was started for; none when it was not started as a child. The
// test main calls it once the application object exists.
std::optional<int> runRequestedChildRoutine();

struct ChildRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Starts this program as a child that runs the routine `name` with `arguments`, and processes
// events until it has ended. Throws std::runtime_error when it cannot start, crashes or does not
// end within `timeout`.
ChildRun runChildRoutine(const QString& name, const QStringList& arguments,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The largest resident set this process has had so far, in bytes.
qint64 peakResidentBytes();

} // namespace orrisweave::test_support
