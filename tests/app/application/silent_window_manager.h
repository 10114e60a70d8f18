#pragma once

#include <QElapsedTimer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace orrisweave {

// A window manager that offers to tell the frame it draws before a window is mapped and never
// does (fluxbox, for one, lists _NET_REQUEST_FRAME_EXTENTS and does not answer), or what one
// leaves behind when it has exited. An X client of the test's own on the test's display: running,
// it names itself on the root window as window managers do, maps and configures windows as they
// ask, draws no frame and answers nothing; exited, it leaves the same names on the root window,
// naming a window that is gone, and only watches. Either way it counts the questions about the
// frame it is sent. Main thread; it takes its events while the test spins the event loop.
class SilentWindowManager final {
public:
    enum class Presence { running, exited };

    // A window mapped on the display, as its client asked for it.
    struct Window {
        std::uint32_t id = 0;
        QSize size;
        // The smallest size the client allows (WM_NORMAL_HINTS); empty without one.
        QSize minimum;
        // Its _NET_WM_STATE, without the prefix ("MAXIMIZED_VERT", …).
        QStringList states;
        // When it was mapped, in milliseconds after this stand-in started.
        qint64 mappedAt = 0;
    };

    // Takes over `display` (":N"). Throws std::runtime_error when it cannot, for instance where
    // another window manager runs.
    SilentWindowManager(const QString& display, Presence presence);
    ~SilentWindowManager();
    SilentWindowManager(const SilentWindowManager&) = delete;
    SilentWindowManager& operator=(const SilentWindowManager&) = delete;

    // How often a client asked for the frame (_NET_REQUEST_FRAME_EXTENTS) so far.
    int frameRequests();
    // When the first question came, in milliseconds after this stand-in started.
    std::optional<qint64> firstFrameRequestAt();
    // The first window mapped for the process `pid` (_NET_WM_PID), if any yet.
    std::optional<Window> windowOf(qint64 pid);

private:
    struct Mapped {
        std::uint32_t id = 0;
        qint64 at = 0;
    };

    void takeEvents();
    void handle(const xcb_generic_event_t& event);
    std::uint32_t atom(const char* name) const;
    std::vector<std::uint32_t> property(std::uint32_t window, std::uint32_t name,
                                        std::uint32_t type) const;
    void setProperty(std::uint32_t window, std::uint32_t name, std::uint32_t type,
                     const std::vector<std::uint32_t>& values) const;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t frameRequest_ = 0;
    QElapsedTimer clock_;
    QTimer poll_;
    std::vector<Mapped> mapped_;
    std::vector<qint64> frameRequestTimes_;
};

} // namespace orrisweave
