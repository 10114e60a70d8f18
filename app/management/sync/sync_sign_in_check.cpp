/*
 * Tries a sync account by asking the server about the folder's address, and turns whatever goes
 * wrong into a SyncSignInError with a reason. The outcome passes three gates in order: the
 * transport, the HTTP status, then the listing in the body. Each gate throws its own reasons, and
 * a normal return means that all three were passed. The reason then decides both the sentence
 * shown and the input field to correct.
 */
#include "app/management/sync/sync_sign_in_check.h"

#include "app/management/sync/sync_error.h"
#include "app/management/sync/webdav_multistatus.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// The answer about one folder: a short document, unless the address is not a WebDAV folder's.
constexpr qint64 longestAnswer = 1024 * 1024;

// Asks for the resource type alone, which is what checkListing needs to tell a folder from a file.
const QByteArray propfindBody =
    QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/></D:prop>"
                      "</D:propfind>\n");

SyncSignInError errorForStatus(int statusCode) {
    using Reason = SyncSignInError::Reason;
    // The starting value serves each status not listed below, so a 200 from an ordinary web page
    // or a 301 redirect ends as notWebDAV.
    Reason reason = Reason::notWebDAV;
    switch (statusCode) {
    case 401:
    case 403:
        reason = Reason::credentialsRefused;
        break;
    case 404:
    case 409:
    case 410:
        reason = Reason::folderMissing;
        break;
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        reason = Reason::serverUnavailable;
        break;
    default:
        break;
    }
    return SyncSignInError(reason, u"HTTP status %1"_s.arg(statusCode));
}

SyncSignInError errorForTransport(const SyncError& error) {
    switch (error.code()) {
    case SyncError::Code::networkUnavailable:
        return SyncSignInError(SyncSignInError::Reason::unreachable, error.detail());
    case SyncError::Code::internalError: // an answer too long to be a folder's
        return SyncSignInError(SyncSignInError::Reason::notWebDAV, error.detail());
    // Every other transport failure, networkFailure among them, counts as a connection that
    // failed, with the transport's detail kept.
    default:
        return SyncSignInError(SyncSignInError::Reason::connectionFailed, error.detail());
    }
}

// What a 207 answer says about the folder at `collection`: nothing when it is no multistatus
// document or does not describe that address.
void checkListing(const QByteArray& body, const ChannelURL& collection) {
    std::vector<WebDAVResource> resources;
    try {
        resources = parseMultistatus(body, collection);
    } catch (const SyncError&) {
        // The parser's own error is replaced here, so that a web page sent with status 207 is
        // reported as a wrong address and no SyncError reaches the dialog.
        throw SyncSignInError(SyncSignInError::Reason::notWebDAV,
                              u"the answer is not a WebDAV listing"_s);
    }
    // The paths are compared exactly, so this one must be in the same decoded form as the paths
    // parseMultistatus returns.
    const QString path = decodedCollectionPath(collection);
    const auto folder =
        std::find_if(resources.begin(), resources.end(),
                     [&path](const WebDAVResource& resource) { return resource.path == path; });
    // Must come before the collection test, which would otherwise read through the end iterator
    // when the list is empty or names other addresses only.
    if (folder == resources.end()) {
        throw SyncSignInError(SyncSignInError::Reason::notWebDAV,
                              u"the answer does not describe this address"_s);
    }
    if (!folder->isCollection) {
        // The empty detail leaves the description without brackets, as the sentence already says
        // everything.
        throw SyncSignInError(SyncSignInError::Reason::notAFolder, QString());
    }
}

} // namespace

SyncSignInError::SyncSignInError(Reason reason, QString detail)
    : reason_(reason), detail_(std::move(detail)) {}

SyncSignInError::Field SyncSignInError::field() const {
    switch (reason_) {
    case Reason::credentialsRefused:
        return Field::password;
    case Reason::serverUnavailable:
        return Field::none;
    case Reason::folderMissing:
    case Reason::notAFolder:
    case Reason::notWebDAV:
    case Reason::unreachable:
    case Reason::connectionFailed:
        // The five reasons above share the address field, since correcting the address is what may
        // help; a new reason would land there too unless it gets its own case.
        break;
    }
    return Field::address;
}

QString SyncSignInError::errorDescription() const {
    QString text;
    switch (reason_) {
    case Reason::credentialsRefused:
        text = u"The sync server did not accept the user name and password."_s;
        break;
    case Reason::folderMissing:
        text = u"There is no folder at this address on the sync server."_s;
        break;
    case Reason::notAFolder:
        text = u"This address names a file on the sync server, not a folder."_s;
        break;
    case Reason::notWebDAV:
        text = u"The server at this address does not offer a WebDAV folder."_s;
        break;
    case Reason::serverUnavailable:
        text = u"The sync server is not available at the moment. Try again later."_s;
        break;
    case Reason::unreachable:
        text = u"The sync server cannot be reached."_s;
        break;
    case Reason::connectionFailed:
        text = u"The connection to the sync server failed."_s;
        break;
    }
    if (!detail_.isEmpty()) {
        text += u" ("_s + detail_ + u")"_s;
    }
    return text;
}

WebDAVSignInCheck::WebDAVSignInCheck(ChannelTransferConfiguration configuration,
                                     WebDAVTimeouts timeouts)
    : configuration_(std::move(configuration)), timeouts_(timeouts) {}

WebDAVTimeouts WebDAVSignInCheck::signInTimeouts() {
    return WebDAVTimeouts{std::chrono::seconds(30), std::chrono::seconds(20)};
}

// The parameters are taken by value because the coroutine is suspended while the request runs;
// references could outlive the caller's objects.
QCoro::Task<void> WebDAVSignInCheck::check(ChannelURL collection, QString userName,
                                           QString password, TaskCancellationHandle cancellation) {
    const WebDAVSession session(collection, std::move(userName), password, configuration_,
                                cancellation, timeouts_);
    HTTPHeaderList headers{
        {QByteArrayLiteral("Depth"), QByteArrayLiteral("0")},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml; charset=utf-8")}};
    QByteArray method = QByteArrayLiteral("PROPFIND");
    QByteArray body = propfindBody;
    // A copy to be moved into the request; the original is needed again for checkListing.
    ChannelURL target = collection;
    std::optional<WebDAVResponse> response;
    std::optional<SyncSignInError> failure;
    try {
        // The size limit of 1,048,576 bytes bounds what a wrong address can make the check read.
        response = co_await session.send(std::move(method), std::move(target), std::move(headers),
                                         std::move(body), longestAnswer);
    } catch (const SyncError& error) {
        // Translates SyncError only; an exception of another type, such as a cancellation, passes
        // through to the caller unchanged.
        failure = errorForTransport(error);
    }
    // Past this test the response is set, because send either returned one or threw, so it can be
    // read below without a check.
    if (failure) {
        throw *failure;
    }
    // The status is judged before the body, which has a listing only with 207. A 404 becomes
    // folderMissing with the detail "HTTP status 404", and field() then points at the address.
    if (response->statusCode != 207) {
        throw errorForStatus(response->statusCode);
    }
    checkListing(response->body, collection);
}

} // namespace orrisweave
