#pragma once

#include "core/model/channel_url.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace orrisweave {

// Header fields in the order they were sent or received: raw names and values.
using HTTPHeaderList = QList<QPair<QByteArray, QByteArray>>;

// The value of the header `name`, looked up without regard to letter case; several fields of one
// name are joined with ", ". Bytes are read as Latin-1, so a value sent back later round-trips.
std::optional<QString> headerValue(const HTTPHeaderList& headers, QByteArrayView name);

// What one transfer asks for. The headers go out on every hop of the transfer; the network
// library adds its own (Host, User-Agent, Accept-Encoding, ...) and nothing else is added.
struct HTTPTransferRequest {
    ChannelURL url;
    QByteArray method = QByteArrayLiteral("GET");
    HTTPHeaderList headers{};
    QByteArray body{};
};

// The status line and headers of one response.
struct HTTPResponseHead {
    int statusCode = 0;
    // The address that produced this response (after the redirects followed before it).
    ChannelURL url;
    HTTPHeaderList headers{};

    std::optional<QString> header(QByteArrayView name) const { return headerValue(headers, name); }
    // The body length the server declared: Content-Length as a non-negative decimal number;
    // none without one, or when it does not read (it is then no limit to anybody).
    std::optional<qint64> declaredContentLength() const;
    // A 301, 302, 303, 307 or 308 with a Location header: one the transfer may follow.
    bool isRedirect() const;
};

} // namespace orrisweave
