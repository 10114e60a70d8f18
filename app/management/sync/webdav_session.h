#pragma once

#include "app/management/sync/sync_error.h"
#include "app/management/sync/webdav_multistatus.h"
#include "core/model/channel_url.h"
#include "core/network/cancellation.h"
#include "core/network/http_message.h"
#include "core/network/transfer_configuration.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace orrisweave {

// The answer to one WebDAV request.
struct WebDAVResponse {
    int statusCode = 0;
    HTTPHeaderList headers;
    QByteArray body;

    std::optional<QString> entityTag() const;
    bool isSuccess() const { return statusCode >= 200 && statusCode < 300; }
};

// The SyncError a failed status stands for: 401 and 403 notAuthenticated, 429
// requestRateLimited and 500, 502, 503 and 504 serviceUnavailable (each with its Retry-After,
// at most a day), 423 zoneBusy, 507 quotaExceeded, anything else serverRejectedRequest.
SyncError syncErrorForStatus(const WebDAVResponse& response);

// How long one request may take in all, and how long it may go without a byte arriving.
struct WebDAVTimeouts {
    std::chrono::milliseconds total = std::chrono::seconds(60);
    std::chrono::milliseconds inactivity = std::chrono::seconds(30);
};

// A PROPFIND answer: its resources, and the server's clock when it answered (its Date header, in
// whole seconds since 1970).
struct WebDAVListing {
    std::vector<WebDAVResource> resources;
    std::optional<qint64> date;
};

// Requests to one account's collection, with its credentials (HTTP Basic, only ever sent to the
// collection's own https origin, never after a redirect) and one cancellation. A copyable value
// that tasks take along.
class WebDAVSession {
public:
    WebDAVSession(ChannelURL collectionURL, QString userName, const QString& password,
                  ChannelTransferConfiguration configuration, TaskCancellationHandle cancellation,
                  WebDAVTimeouts timeouts = {});

    const ChannelURL& collectionURL() const { return collectionURL_; }
    // The collection's address followed by `relativePath`, which the caller builds from checked
    // names only.
    ChannelURL url(const QString& relativePath) const;
    const TaskCancellationHandle& cancellation() const { return cancellation_; }
    WebDAVSession withCancellation(TaskCancellationHandle cancellation) const;

    // Sends one request; every status is an answer. Throws SyncError networkUnavailable or
    // networkFailure for a transport failure, internalError for a body above `maximumBodyBytes`,
    // and TaskCancelledError once cancelled.
    QCoro::Task<WebDAVResponse> send(QByteArray method, ChannelURL url, HTTPHeaderList headers,
                                     QByteArray body, qint64 maximumBodyBytes) const;
    // GET, PUT and MKCOL through send. PUT sends JSON or text with If-Match: `ifMatch`, or
    // with If-None-Match: * when there is none (only a new file is made).
    QCoro::Task<WebDAVResponse> get(const ChannelURL& url, qint64 maximumBodyBytes) const;
    QCoro::Task<WebDAVResponse> put(const ChannelURL& url, const QByteArray& body,
                                    const QByteArray& contentType,
                                    const std::optional<QString>& ifMatch) const;
    // PUT without a precondition, for a server whose tags cannot make one.
    QCoro::Task<WebDAVResponse> replace(const ChannelURL& url, const QByteArray& body,
                                        const QByteArray& contentType) const;
    QCoro::Task<WebDAVResponse> makeCollection(const ChannelURL& url) const;
    QCoro::Task<WebDAVResponse> remove(const ChannelURL& url) const;
    // PROPFIND with `depth` (0 or 1) for resourcetype, getetag, getcontentlength and
    // getlastmodified; none when the
    // server answers 404. Throws as send does, and the status's SyncError for any answer but 207.
    QCoro::Task<std::optional<std::vector<WebDAVResource>>> list(ChannelURL url, int depth) const;
    // The same with the answer's date.
    QCoro::Task<std::optional<WebDAVListing>> listWithDate(ChannelURL url, int depth) const;

private:
    ChannelURL collectionURL_;
    QByteArray authorization_;
    ChannelTransferConfiguration configuration_;
    TaskCancellationHandle cancellation_;
    WebDAVTimeouts timeouts_;
};

} // namespace orrisweave
