#pragma once

#include "core/model/channel_url.h"
#include "core/network/cancellation.h"
#include "core/network/refresh_guidance.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>
#include <optional>

namespace orrisweave {

// What the core asks of the manifest transport: an address the URL policy accepts, and the
// entity tag to send as "If-None-Match".
class ChannelHTTPRequest {
public:
    // Throws the URL policy's ChannelContractError::unsafeURL when it refuses `url`, so a request
    // always holds an acceptable address.
    explicit ChannelHTTPRequest(ChannelURL url, std::optional<QString> ifNoneMatch = std::nullopt);

    const ChannelURL& url() const { return url_; }
    // None sends no "If-None-Match"; an empty text sends the header with an empty value.
    const std::optional<QString>& ifNoneMatch() const { return ifNoneMatch_; }

    friend bool operator==(const ChannelHTTPRequest&, const ChannelHTTPRequest&) = default;

private:
    ChannelURL url_;
    std::optional<QString> ifNoneMatch_;
};

// One manifest response, whatever its status. Header values are the raw text received.
struct ChannelHTTPResponse {
    qint64 statusCode = 0;
    // The address that produced the response, after any redirects.
    ChannelURL finalURL;
    std::optional<QString> contentType; // "Content-Type"
    std::optional<QString> entityTag;   // "ETag"
    // The body; never longer than the client's maximumResponseBytes.
    QByteArray data;
    std::optional<QUuid> channelID;   // "X-Veldtwing-Channel-Id" when it reads as a UUID
    std::optional<QUuid> publisherID; // "X-Veldtwing-Publisher-Id" when it reads as a UUID
    ChannelRefreshGuidance refreshGuidance;

    friend bool operator==(const ChannelHTTPResponse&, const ChannelHTTPResponse&) = default;
};

// The manifest transport.
//
// Threads: fetch is called on the application's main thread, and its task resumes there; an
// implementation may do its work elsewhere but hands the response back on that thread.
// Lifetime: a fetch keeps what it needs, so the client may be destroyed while one runs; the
// caller holds the task until it ends, and ends it early through `cancellation`.
class ChannelHTTPClient {
public:
    virtual ~ChannelHTTPClient() = default;

    // GETs the manifest at `request.url()`. Every HTTP status that arrives within the transport's
    // rules is returned; status handling is the caller's. Throws the transport's errors
    // (ChannelContractError, URLError) and TaskCancelledError once `cancellation` fires.
    virtual QCoro::Task<ChannelHTTPResponse> fetch(ChannelHTTPRequest request,
                                                   TaskCancellationHandle cancellation) = 0;

protected:
    ChannelHTTPClient() = default;
    ChannelHTTPClient(const ChannelHTTPClient&) = default;
    ChannelHTTPClient& operator=(const ChannelHTTPClient&) = default;
};

} // namespace orrisweave
