/*
 * Starts a window manager as a child process on a given X display and learns about the windows
 * there by running command-line tools and reading the text they print. The queries and requests go
 * through run(), which gives a tool's standard output, or nothing when the tool failed; small
 * parsers turn that text into numbers, rectangles and state names. The constructor waits until the
 * root window names a manager, so a finished object can be asked at once. Nothing is cached: each
 * question starts new processes, and two answers can describe different moments.
 */
#include "tests/support/x11_desktop.h"

#include "tests/support/helper_process.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <chrono>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orrisweave::test_support {
namespace {

// The numbers after "NAME(TYPE) = " in xprop's answer for one property; none when it is not set.
QList<int> cardinals(const QString& xprop, const QString& name) {
    // The character class holds no newline, so the match stops at the end of the property's own
    // line. "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 5" gives 1, 1, 20 and 5.
    const QRegularExpression line(QRegularExpression::escape(name) +
                                  u"\\(CARDINAL\\) = ([0-9, ]+)"_s);
    const QRegularExpressionMatch match = line.match(xprop);
    QList<int> values;
    if (match.hasMatch()) {
        const QStringList parts = match.captured(1).split(u',', Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            values.append(part.trimmed().toInt());
        }
    }
    return values;
}

// xwininfo's "Label:  value" line as a number.
std::optional<int> infoNumber(const QString& xwininfo, const QString& label) {
    // MultilineOption lets ^ match at each line of the answer, not just at its start. The sign is
    // optional because a window may begin left of or above the screen: "Absolute upper-left X:
    // -5" gives -5.
    const QRegularExpression line(u"^\\s*"_s + QRegularExpression::escape(label) +
                                      u":\\s+(-?[0-9]+)"_s,
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(xwininfo);
    return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
}

QString programOf(X11Desktop::Manager manager) {
    return manager == X11Desktop::Manager::mutter ? u"mutter"_s : u"openbox"_s;
}

QStringList argumentsOf(X11Desktop::Manager manager) {
    if (manager == X11Desktop::Manager::mutter) {
        // An X11 window and compositing manager, as GNOME on Xorg runs it.
        return {u"--x11"_s, u"--replace"_s, u"--sm-disable"_s};
    }
    return {u"--sm-disable"_s};
}

} // namespace

bool X11Desktop::isInstalled(Manager manager) {
    return !QStandardPaths::findExecutable(programOf(manager)).isEmpty();
}

X11Desktop::X11Desktop(QString display, Manager manager)
    : display_(std::move(display)), name_(programOf(manager)),
      manager_(std::make_unique<QProcess>()) {
    // Its configuration, runtime files and log go to a home of its own, not the user's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display_);
    environment.insert(u"HOME"_s, home_.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home_.filePath(u"config"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home_.filePath(u"cache"_s));
    const QString runtime = home_.filePath(u"runtime"_s);
    QDir().mkpath(runtime);
    // The XDG base directory rules want the runtime directory open to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    if (manager == Manager::mutter) {
        bus_ = std::make_unique<PrivateDBusSession>();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus_->address());
    }
    manager_->setProcessEnvironment(environment);
    manager_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Now and then, on a busy machine, openbox ends at once with status 1 and nothing said; a
    // new one takes over. The test is about the reader, not about the window manager.
    QStringList ends;
    for (int attempt = 0; attempt < 3; ++attempt) {
        manager_->start(name_, argumentsOf(manager));
        if (!manager_->waitForStarted(10000)) {
            throw std::runtime_error(name_.toStdString() + " did not start");
        }
        // The wait also ends when the process does, so that a failed start does not cost the full
        // minute. isManaging() is then asked again to tell a takeover from an exit.
        if (spinEventLoopUntil(
                [this] { return isManaging() || manager_->state() == QProcess::NotRunning; },
                std::chrono::seconds(60)) &&
            isManaging()) {
            return;
        }
        // Only a manager that ended is started again. One that still runs after the wait cannot
        // be: QProcess refuses to start while its process is running.
        if (manager_->state() != QProcess::NotRunning) {
            break;
        }
        ends.append(u"ended with status %1, code %2"_s.arg(int(manager_->exitStatus()))
                        .arg(manager_->exitCode()));
    }
    // The destructor does not run when the constructor throws. Destroying manager_ kills a process
    // that is still running, and as the last member it goes before the bus and the home directory.
    throw std::runtime_error(takeOverFailure(ends).toStdString());
}

// What is known of a window manager that never named itself, for the test's failure.
QString X11Desktop::takeOverFailure(const QStringList& ends) const {
    QString said = u"%1 did not take over the display %2: "_s.arg(name_, display_);
    if (!ends.isEmpty()) {
        said += u"it "_s + ends.join(u"; then it "_s);
    }
    if (manager_->state() != QProcess::NotRunning) {
        said += u"it is still running"_s;
    }
    // run() is no use here: it drops standard error and answers nothing on failure, and that text
    // is what the message needs.
    QProcess xprop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display_);
    xprop.setProcessEnvironment(environment);
    xprop.start(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s});
    xprop.waitForFinished(30000);
    return said + u"; xprop -root said: "_s +
           QString::fromUtf8(xprop.readAllStandardOutput() + xprop.readAllStandardError())
               .trimmed();
}

// The process is stopped in the body, while the members it depends on, its session bus and its
// home directory, still exist.
X11Desktop::~X11Desktop() {
    stopHelperProcess(*manager_);
}

std::optional<QString> X11Desktop::run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display_);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started or took over 30 seconds.
    // In the latter case the QProcess destructor kills it on return.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A window manager that follows the desktop's conventions names itself on the root window.
bool X11Desktop::isManaging() const {
    // The exit status is not enough, since xprop also succeeds when the property is not set. Only
    // an answer with a window id counts, and a failed run counts as not managing.
    return run(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s})
        .value_or(QString())
        .contains(u"window id"_s);
}

std::optional<QString> X11Desktop::windowOf(qint64 pid) const {
    // "0x00a00007  0 4242   host Title"
    const QStringList lines =
        run(u"wmctrl"_s, {u"-lp"_s}).value_or(QString()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // simplified() shrinks runs of spaces to one, so the process id is field 2 whatever the
        // column widths. Spaces in the title only add fields after it.
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() >= 3 && fields.at(2).toLongLong() == pid) {
            return fields.at(0);
        }
    }
    return std::nullopt;
}

std::optional<X11Desktop::Window> X11Desktop::window(const QString& id) const {
    const QString info = run(u"xwininfo"_s, {u"-id"_s, id}).value_or(QString());
    const std::optional<int> x = infoNumber(info, u"Absolute upper-left X"_s);
    const std::optional<int> y = infoNumber(info, u"Absolute upper-left Y"_s);
    const std::optional<int> width = infoNumber(info, u"Width"_s);
    const std::optional<int> height = infoNumber(info, u"Height"_s);
    // A failed xwininfo leaves an empty text, so a window that is gone ends here too.
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    Window window;
    window.id = id;
    window.inside = QRect(*x, *y, *width, *height);
    window.viewable = info.contains(u"Map State: IsViewable"_s);
    // This is a second look at the window. If it fails, the window is still returned, with no
    // frame and no states.
    const QString properties =
        run(u"xprop"_s, {u"-id"_s, id, u"_NET_FRAME_EXTENTS"_s, u"_NET_WM_STATE"_s})
            .value_or(QString());
    // Left, right, top, bottom.
    const QList<int> extents = cardinals(properties, u"_NET_FRAME_EXTENTS"_s);
    if (extents.size() == 4) {
        // QMargins takes left, top, right, bottom, hence the order 0, 2, 1, 3. Extents of 1, 1,
        // 20, 5 make a frame with 20 on top and 5 below.
        window.frame = QMargins(extents.at(0), extents.at(2), extents.at(1), extents.at(3));
    }
    const QRegularExpressionMatch states =
        QRegularExpression(u"_NET_WM_STATE\\(ATOM\\) = (.*)"_s).match(properties);
    if (states.hasMatch()) {
        const QStringList atoms = states.captured(1).split(u',', Qt::SkipEmptyParts);
        for (const QString& atom : atoms) {
            window.states.append(atom.trimmed().remove(u"_NET_WM_STATE_"_s));
        }
    }
    return window;
}

QRect X11Desktop::workArea() const {
    const QList<int> area = cardinals(
        run(u"xprop"_s, {u"-root"_s, u"_NET_WORKAREA"_s}).value_or(QString()), u"_NET_WORKAREA"_s);
    // The property holds four numbers for each virtual desktop, so two desktops give eight; the
    // first desktop's are used. Without them the rectangle is null.
    return area.size() >= 4 ? QRect(area.at(0), area.at(1), area.at(2), area.at(3)) : QRect();
}

// True means that wmctrl ran without error, not that the window has changed. The window manager
// acts on the request in its own time, so the result has to be looked up with window().
bool X11Desktop::maximize(const QString& id) const {
    return run(u"wmctrl"_s, {u"-i"_s, u"-r"_s, id, u"-b"_s, u"add,maximized_vert,maximized_horz"_s})
        .has_value();
}

bool X11Desktop::unmaximize(const QString& id) const {
    return run(u"wmctrl"_s,
               {u"-i"_s, u"-r"_s, id, u"-b"_s, u"remove,maximized_vert,maximized_horz"_s})
        .has_value();
}

bool X11Desktop::close(const QString& id) const {
    return run(u"wmctrl"_s, {u"-i"_s, u"-c"_s, id}).has_value();
}

bool X11Desktop::saveScreenshot(const QString& path) const {
    return run(u"import"_s, {u"-window"_s, u"root"_s, path}).has_value();
}

} // namespace orrisweave::test_support
