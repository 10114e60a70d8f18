/*
 * Connects to an X display as an xcb client and plays the window manager there, or only what one
 * leaves behind on the root window. The constructor selects the root's events, writes the root's
 * properties and starts a polling timer. From then on takeEvents() passes what arrives to
 * handle(), which grants map and configure requests and notes times in mapped_ and
 * frameRequestTimes_. The public queries take pending events first, so their answers do not wait
 * for the next timer tick.
 */
#include "tests/app/application/silent_window_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <xcb/xcb.h>

namespace orrisweave {
namespace {

// xcb allocates replies with malloc and leaves them to the caller to free. A null reply gives an
// empty pointer, which never calls the deleter, so callers only have to test it.
template <typename Reply> std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
    return {reply, &std::free};
}

// WM_NORMAL_HINTS: its flag for a minimum size, and where that size is among its values.
constexpr std::uint32_t minimumSizeFlag = 1U << 4U;
constexpr std::size_t minimumWidthIndex = 5;
// Counted in 32-bit values with the flags at 0, so a property needs at least seven values before
// this one may be read.
constexpr std::size_t minimumHeightIndex = 6;

} // namespace

SilentWindowManager::SilentWindowManager(const QString& display, Presence presence) {
    connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        // xcb_connect returns a connection object even when it fails, and a throwing constructor
        // runs no destructor, so each failing path disconnects for itself.
        xcb_disconnect(connection_);
        throw std::runtime_error("the stand-in window manager cannot reach the display");
    }
    // The iterator starts at the first screen, whatever screen `display` names. The setup data
    // belongs to the connection and is not freed here.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    frameRequest_ = atom("_NET_REQUEST_FRAME_EXTENTS");
    // Running, it takes the root's requests as a window manager does; exited, it only watches
    // (which any number of clients may do).
    std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (presence == Presence::running) {
        events |= XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    }
    // The server lets one client at a time select redirection on a window. The checked request
    // waits for the server's verdict, so a refusal is known before any property on the root is
    // overwritten.
    const auto refused =
        owned(xcb_request_check(connection_, xcb_change_window_attributes_checked(
                                                 connection_, root_, XCB_CW_EVENT_MASK, &events)));
    if (refused) {
        xcb_disconnect(connection_);
        throw std::runtime_error("another window manager has the display");
    }
    // The names a window manager that follows the desktop's conventions puts on the root window:
    // a window of its own that names itself, and what it supports.
    const std::uint32_t check = xcb_generate_id(connection_);
    // Never mapped, so it is never seen; it only has to exist for its id to be named.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, check, root_, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t checkName = atom("_NET_SUPPORTING_WM_CHECK");
    setProperty(check, checkName, XCB_ATOM_WINDOW, {check});
    setProperty(root_, checkName, XCB_ATOM_WINDOW, {check});
    setProperty(root_, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM,
                {atom("_NET_SUPPORTED"), checkName, frameRequest_, atom("_NET_FRAME_EXTENTS"),
                 atom("_NET_WM_STATE"), atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                 atom("_NET_WM_STATE_MAXIMIZED_HORZ")});
    // Requests on one connection are carried out in order, so the root already names the window
    // when it goes, and keeps that stale id.
    if (presence == Presence::exited) {
        xcb_destroy_window(connection_, check);
    }
    xcb_flush(connection_);
    clock_.start();
    poll_.setInterval(std::chrono::milliseconds(2));
    // The timer is a member, so the connection and its captured `this` end with the object. Times
    // are taken when an event is handled, so they run late while the event loop is not spinning.
    QObject::connect(&poll_, &QTimer::timeout, [this] { takeEvents(); });
    poll_.start();
}

SilentWindowManager::~SilentWindowManager() {
    // The server gives up the redirection and destroys the check window with the connection, but
    // the root's properties stay.
    xcb_disconnect(connection_);
}

int SilentWindowManager::frameRequests() {
    takeEvents();
    return int(frameRequestTimes_.size());
}

std::optional<qint64> SilentWindowManager::firstFrameRequestAt() {
    takeEvents();
    return frameRequestTimes_.empty() ? std::nullopt : std::optional(frameRequestTimes_.front());
}

// Goes through the windows in the order they were mapped. One mapped twice is listed twice and its
// first entry wins. A window without the process property, or already destroyed, yields no values
// and is passed over.
std::optional<SilentWindowManager::Window> SilentWindowManager::windowOf(qint64 pid) {
    takeEvents();
    const std::uint32_t pidName = atom("_NET_WM_PID");
    for (const Mapped& mapped : mapped_) {
        const std::vector<std::uint32_t> owner = property(mapped.id, pidName, XCB_ATOM_CARDINAL);
        if (owner.size() != 1 || qint64(owner[0]) != pid) {
            continue;
        }
        const auto geometry = owned(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, mapped.id), nullptr));
        // The window can go between the two requests. The search then ends here, without trying
        // later windows of the same process.
        if (!geometry) {
            return std::nullopt;
        }
        Window window;
        window.id = mapped.id;
        window.size = QSize(geometry->width, geometry->height);
        window.mappedAt = mapped.at;
        const std::vector<std::uint32_t> hints =
            property(mapped.id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
        // Flags of 24 (16 + 8) have the bit 16 and the size is read; flags of 8 do not, and the
        // minimum stays empty.
        if (hints.size() > minimumHeightIndex && (hints[0] & minimumSizeFlag) != 0) {
            window.minimum = QSize(int(hints[minimumWidthIndex]), int(hints[minimumHeightIndex]));
        }
        const auto states = property(mapped.id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        for (const std::uint32_t state : states) {
            const auto name = owned(xcb_get_atom_name_reply(
                connection_, xcb_get_atom_name(connection_, state), nullptr));
            if (name) {
                // The name comes without a terminating null, hence the explicit length.
                // "_NET_WM_STATE_MAXIMIZED_VERT" becomes "MAXIMIZED_VERT".
                window.states.append(QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                                         xcb_get_atom_name_name_length(name.get()))
                                         .remove(QStringLiteral("_NET_WM_STATE_")));
            }
        }
        return window;
    }
    return std::nullopt;
}

// Never blocks: polling gives null once nothing is waiting or the connection has failed. The flush
// sends the requests handle() has queued, without which a client's window could stay unmapped.
void SilentWindowManager::takeEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handle(*event);
        std::free(event);
    }
    xcb_flush(connection_);
}

void SilentWindowManager::handle(const xcb_generic_event_t& event) {
    // The top bit marks events another client sent; a question about the frame is one.
    switch (event.response_type & 0x7FU) {
    // Under redirection the server leaves the mapping to this client. The window is recorded only
    // at the notification that follows, which also reaches the exited kind.
    case XCB_MAP_REQUEST:
        xcb_map_window(connection_,
                       reinterpret_cast<const xcb_map_request_event_t*>(&event)->window);
        break;
    case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(&event);
        // Windows with override-redirect, such as menus and tooltips, bypass the window manager
        // and are not recorded.
        if (map->override_redirect == 0) {
            mapped_.push_back({map->window, clock_.elapsed()});
        }
        break;
    }
    case XCB_CONFIGURE_REQUEST: {
        // Granted as asked, in the order the protocol gives the values.
        const auto* request = reinterpret_cast<const xcb_configure_request_event_t*>(&event);
        // The server reads the values by ascending flag bit, so the order of this table matters. A
        // mask of width and height with 800 by 600 yields {800, 600}; a flag missing here would
        // shift the values after it.
        const std::pair<std::uint16_t, std::uint32_t> fields[] = {
            {XCB_CONFIG_WINDOW_X, std::uint32_t(request->x)},
            {XCB_CONFIG_WINDOW_Y, std::uint32_t(request->y)},
            {XCB_CONFIG_WINDOW_WIDTH, request->width},
            {XCB_CONFIG_WINDOW_HEIGHT, request->height},
            {XCB_CONFIG_WINDOW_BORDER_WIDTH, request->border_width},
            {XCB_CONFIG_WINDOW_SIBLING, request->sibling},
            {XCB_CONFIG_WINDOW_STACK_MODE, request->stack_mode}};
        std::vector<std::uint32_t> values;
        for (const auto& [flag, value] : fields) {
            if ((request->value_mask & flag) != 0) {
                values.push_back(value);
            }
        }
        xcb_configure_window(connection_, request->window, request->value_mask, values.data());
        break;
    }
    case XCB_CLIENT_MESSAGE:
        if (reinterpret_cast<const xcb_client_message_event_t*>(&event)->type == frameRequest_) {
            frameRequestTimes_.push_back(clock_.elapsed());
        }
        break;
    default:
        break;
    }
}

// Waits for the server's reply. The 0 has the name created if it does not exist yet, so
// XCB_ATOM_NONE comes back only when the request fails.
std::uint32_t SilentWindowManager::atom(const char* name) const {
    const auto reply = owned(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> SilentWindowManager::property(std::uint32_t window, std::uint32_t name,
                                                         std::uint32_t type) const {
    xcb_generic_error_t* error = nullptr;
    const auto reply = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1024), &error));
    // The caller owns the error too. A window that is gone gives an error and no reply, which ends
    // as an empty list, just as a missing property does.
    std::free(error);
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 8 bytes make two values.
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

void SilentWindowManager::setProperty(std::uint32_t window, std::uint32_t name, std::uint32_t type,
                                      const std::vector<std::uint32_t>& values) const {
    // The count is in 32-bit elements, not bytes. Replacing overwrites what an earlier window
    // manager left under the same name.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, name, type, 32,
                        std::uint32_t(values.size()), values.data());
}

} // namespace orrisweave
