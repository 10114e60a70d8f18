#include "app/shell/window_frame_extents.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace orrisweave {
namespace {

template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPointer<Reply> owned(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

// The atoms asked about, interned in one round trip.
struct FrameAtoms {
    xcb_atom_t supported = XCB_ATOM_NONE;
    xcb_atom_t supportingCheck = XCB_ATOM_NONE;
    xcb_atom_t request = XCB_ATOM_NONE;
    xcb_atom_t extents = XCB_ATOM_NONE;
    xcb_atom_t name = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
};

FrameAtoms internFrameAtoms(xcb_connection_t* connection) {
    constexpr std::array<const char*, 6> names = {"_NET_SUPPORTED",
                                                  "_NET_SUPPORTING_WM_CHECK",
                                                  "_NET_REQUEST_FRAME_EXTENTS",
                                                  "_NET_FRAME_EXTENTS",
                                                  "_NET_WM_NAME",
                                                  "UTF8_STRING"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t index = 0; index < names.size(); ++index) {
        cookies[index] =
            xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(names[index])), names[index]);
    }
    std::array<xcb_atom_t, names.size()> atoms{};
    for (std::size_t index = 0; index < names.size(); ++index) {
        const auto reply = owned(xcb_intern_atom_reply(connection, cookies[index], nullptr));
        atoms[index] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5]};
}

// The 32-bit values of `property` on `window`; empty when it is not set or the window is gone
// (the error is taken here, not left to the toolkit to report).
std::vector<std::uint32_t> propertyValues(xcb_connection_t* connection, xcb_window_t window,
                                          xcb_atom_t property, xcb_atom_t type) {
    // Far more than any list of supported hints.
    constexpr std::uint32_t mostValues = 4096;
    xcb_generic_error_t* error = nullptr;
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, mostValues),
        &error));
    std::free(error);
    if (!reply || reply->type != type || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

// The text of `property` on `window`; none when it is not set as text of `type`.
std::optional<QString> propertyText(xcb_connection_t* connection, xcb_window_t window,
                                    xcb_atom_t property, xcb_atom_t type) {
    // Far longer than any window manager's name.
    constexpr std::uint32_t mostWords = 256;
    xcb_generic_error_t* error = nullptr;
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, mostWords), &error));
    std::free(error);
    if (!reply || reply->type != type || reply->format != 8) {
        return std::nullopt;
    }
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

// A window manager that follows the desktop's conventions names a window of its own on the root
// window, and that window names itself. What one that has exited leaves behind names a window
// that is gone, or one that names something else. The window manager's own window, where one
// runs.
std::optional<xcb_window_t> runningWindowManager(xcb_connection_t* connection, xcb_window_t root,
                                                 const FrameAtoms& atoms) {
    const std::vector<std::uint32_t> named =
        propertyValues(connection, root, atoms.supportingCheck, XCB_ATOM_WINDOW);
    if (named.size() != 1 || named[0] == XCB_WINDOW_NONE ||
        propertyValues(connection, named[0], atoms.supportingCheck, XCB_ATOM_WINDOW) != named) {
        return std::nullopt;
    }
    return xcb_window_t(named[0]);
}

// The X connection of `window`'s display and the root window of its screen; none off X11 or
// before the native window exists.
struct X11Place {
    xcb_connection_t* connection = nullptr;
    xcb_window_t client = XCB_WINDOW_NONE;
    xcb_window_t root = XCB_WINDOW_NONE;
};

std::optional<X11Place> x11PlaceOf(const QWindow& window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    const auto client = xcb_window_t(window.winId());
    const auto geometry =
        owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, client), nullptr));
    if (!geometry) {
        return std::nullopt;
    }
    return X11Place{connection, client, geometry->root};
}

// Whether a client, a window manager, has the root window's requests to map and configure.
bool isRootRedirected(xcb_connection_t* connection, xcb_window_t root) {
    const auto attributes = owned(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, root), nullptr));
    return attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
}

// _NET_FRAME_EXTENTS: left, right, top, bottom.
std::optional<QMargins> frameExtents(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t property) {
    const std::vector<std::uint32_t> values =
        propertyValues(connection, window, property, XCB_ATOM_CARDINAL);
    if (values.size() != 4) {
        return std::nullopt;
    }
    return QMargins(int(values[0]), int(values[2]), int(values[1]), int(values[3]));
}

} // namespace

std::optional<QMargins> requestWindowFrameExtents(const QWindow& window,
                                                  std::chrono::milliseconds wait) {
    const std::optional<X11Place> place = x11PlaceOf(window);
    if (!place) {
        return std::nullopt;
    }
    xcb_connection_t* connection = place->connection;
    const xcb_window_t client = place->client;
    const xcb_window_t root = place->root;
    const FrameAtoms atoms = internFrameAtoms(connection);
    if (!runningWindowManager(connection, root, atoms)) {
        // One that does not follow the conventions still takes the root's requests to map.
        return isRootRedirected(connection, root) ? std::nullopt : std::optional(QMargins());
    }
    const std::vector<std::uint32_t> supported =
        propertyValues(connection, root, atoms.supported, XCB_ATOM_ATOM);
    if (atoms.request == XCB_ATOM_NONE || atoms.extents == XCB_ATOM_NONE ||
        std::find(supported.begin(), supported.end(), atoms.request) == supported.end()) {
        return std::nullopt;
    }
    if (std::optional<QMargins> known = frameExtents(connection, client, atoms.extents)) {
        return known;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client;
    message.type = atoms.request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // The answer is a property the window manager sets; each look is a round trip to the server.
    // The wait is short and bounded: a window manager that lists the question need not answer it.
    const QDeadlineTimer deadline(wait);
    while (true) {
        if (std::optional<QMargins> told = frameExtents(connection, client, atoms.extents)) {
            return told;
        }
        if (deadline.hasExpired()) {
            return std::nullopt;
        }
        QThread::msleep(2);
    }
}

std::optional<QString> runningWindowManagerName(const QWindow& window) {
    const std::optional<X11Place> place = x11PlaceOf(window);
    if (!place) {
        return std::nullopt;
    }
    const FrameAtoms atoms = internFrameAtoms(place->connection);
    const std::optional<xcb_window_t> manager =
        runningWindowManager(place->connection, place->root, atoms);
    if (!manager || atoms.name == XCB_ATOM_NONE || atoms.utf8String == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    return propertyText(place->connection, *manager, atoms.name, atoms.utf8String);
}

} // namespace orrisweave
