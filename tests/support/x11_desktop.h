#pragma once

#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace orrisweave::test_support {

class PrivateDBusSession;

// A window manager that frames windows (openbox, or GNOME's mutter) on a test's X display, and
// what the test sees of the windows there through the desktop's own tools (wmctrl, xprop,
// xwininfo), as a user's desktop sees them. Stopped with the object.
class X11Desktop final {
public:
    enum class Manager { openbox, mutter };

    // One managed window as the X server has it now.
    struct Window {
        QString id;
        // The window's inside, in screen coordinates.
        QRect inside;
        // The frame the window manager draws round it; none before it has framed the window.
        QMargins frame;
        bool viewable = false;
        // Its _NET_WM_STATE, without the prefix ("MAXIMIZED_VERT", …).
        QStringList states;

        QRect outside() const { return inside.marginsAdded(frame); }
        bool isMaximized() const {
            return states.contains(QStringLiteral("MAXIMIZED_VERT")) &&
                   states.contains(QStringLiteral("MAXIMIZED_HORZ"));
        }
    };

    // Starts the window manager on `display` (":N") and waits until it manages windows. Throws
    // std::runtime_error when it does not.
    explicit X11Desktop(QString display, Manager manager = Manager::openbox);
    // Whether the window manager's program is installed on this machine.
    static bool isInstalled(Manager manager);
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // The first window the window manager manages for the process `pid`, if any yet.
    std::optional<QString> windowOf(qint64 pid) const;
    std::optional<Window> window(const QString& id) const;
    // The screen less what panels take (_NET_WORKAREA).
    QRect workArea() const;
    // Asks the window manager to maximise the window, as its title bar's button does.
    bool maximize(const QString& id) const;
    // Asks it to restore the maximised window to its normal size, as the same button does then.
    bool unmaximize(const QString& id) const;
    // Asks it to close the window, as its close button and Alt+F4 do.
    bool close(const QString& id) const;
    // Saves a picture of the whole screen, frames included, with ImageMagick's import (which
    // only tests asked for pictures need).
    bool saveScreenshot(const QString& path) const;

private:
    // The program's standard output, run on the display; none when it failed.
    std::optional<QString> run(const QString& program, const QStringList& arguments) const;
    bool isManaging() const;
    QString takeOverFailure(const QStringList& ends) const;

    QString display_;
    QString name_;
    QTemporaryDir home_;
    // mutter's own session bus: it registers its names there.
    std::unique_ptr<PrivateDBusSession> bus_;
    std::unique_ptr<QProcess> manager_;
};

} // namespace orrisweave::test_support
