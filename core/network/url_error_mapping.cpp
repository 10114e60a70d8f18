/*
 * Translates the network library's transfer and certificate errors into URLError codes, and tells
 * a real transfer failure from an error that merely restates an HTTP status. The two urlErrorCode
 * overloads are plain lookups without state. isHTTPStatusReport works the other way round: it
 * derives the error a status would produce and compares it with the one received. A caller that
 * wants to treat a complete 4xx or 5xx answer as a response has to ask it first, since
 * urlErrorCode turns those errors into failure codes too.
 */
#include "core/network/url_error_mapping.h"

namespace orrisweave {

namespace {

using Code = URLError::Code;
using NetworkError = QNetworkReply::NetworkError;

// The error the library reports for a response of status `statusCode` (400 and above).
NetworkError statusError(int statusCode) {
    // Has to agree with the library's own table, since isHTTPStatusReport compares for equality; a
    // differing entry would make a complete answer look like a failed transfer.
    switch (statusCode) {
    case 400:
    case 418:
        return NetworkError::ProtocolInvalidOperationError;
    case 401:
        return NetworkError::AuthenticationRequiredError;
    case 403:
        return NetworkError::ContentAccessDenied;
    case 404:
        return NetworkError::ContentNotFoundError;
    case 405:
        return NetworkError::ContentOperationNotPermittedError;
    case 407:
        return NetworkError::ProxyAuthenticationRequiredError;
    case 409:
        return NetworkError::ContentConflictError;
    case 410:
        return NetworkError::ContentGoneError;
    case 500:
        return NetworkError::InternalServerError;
    case 501:
        return NetworkError::OperationNotImplementedError;
    case 503:
        return NetworkError::ServiceUnavailableError;
    default:
        // 500 has its own case above, so "> 500" is enough here: 502 gives UnknownServerError,
        // while 429 gives UnknownContentError.
        return statusCode > 500 ? NetworkError::UnknownServerError
                                : NetworkError::UnknownContentError;
    }
}

} // namespace

URLError::Code urlErrorCode(QNetworkReply::NetworkError error) {
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator without a case.
    switch (error) {
    case NetworkError::ConnectionRefusedError:
    case NetworkError::ProxyConnectionRefusedError:
        return Code::cannotConnectToHost;
    case NetworkError::RemoteHostClosedError:
    case NetworkError::ProxyConnectionClosedError:
    case NetworkError::TemporaryNetworkFailureError:
        return Code::networkConnectionLost;
    case NetworkError::HostNotFoundError:
    case NetworkError::ProxyNotFoundError:
        return Code::cannotFindHost;
    case NetworkError::TimeoutError:
    case NetworkError::ProxyTimeoutError:
        return Code::timedOut;
    case NetworkError::OperationCanceledError:
        return Code::cancelled;
    case NetworkError::SslHandshakeFailedError:
        return Code::secureConnectionFailed;
    case NetworkError::NetworkSessionFailedError:
    case NetworkError::BackgroundRequestNotAllowedError:
        return Code::notConnectedToInternet;
    case NetworkError::TooManyRedirectsError:
        return Code::httpTooManyRedirects;
    case NetworkError::InsecureRedirectError:
    case NetworkError::ProtocolUnknownError:
        return Code::unsupportedURL;
    // Kept apart from the other status errors below, so 401 and 407 ask for credentials while 403
    // or 404 become badServerResponse.
    case NetworkError::AuthenticationRequiredError:
    case NetworkError::ProxyAuthenticationRequiredError:
        return Code::userAuthenticationRequired;
    case NetworkError::ContentAccessDenied:
    case NetworkError::ContentOperationNotPermittedError:
    case NetworkError::ContentNotFoundError:
    case NetworkError::ContentReSendError:
    case NetworkError::ContentConflictError:
    case NetworkError::ContentGoneError:
    case NetworkError::UnknownContentError:
    case NetworkError::ProtocolInvalidOperationError:
    case NetworkError::ProtocolFailure:
    case NetworkError::InternalServerError:
    case NetworkError::OperationNotImplementedError:
    case NetworkError::ServiceUnavailableError:
    case NetworkError::UnknownServerError:
        return Code::badServerResponse;
    case NetworkError::NoError:
    case NetworkError::UnknownNetworkError:
    case NetworkError::UnknownProxyError:
        return Code::unknown;
    }
    // Reached only by a value outside the listed enumerators, which the enum's type does not rule
    // out.
    return Code::unknown;
}

URLError::Code urlErrorCode(const QSslError& error) {
    switch (error.error()) {
    case QSslError::CertificateExpired:
        return Code::serverCertificateHasBadDate;
    case QSslError::CertificateNotYetValid:
        return Code::serverCertificateNotYetValid;
    // In these five cases the chain could not be followed to an authority already trusted, whether
    // it ends in a self-signed certificate or lacks an issuer.
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
        return Code::serverCertificateHasUnknownRoot;
    // No particular certificate is to blame, so the code speaks of the connection as a whole.
    case QSslError::NoError:
        return Code::secureConnectionFailed;
    // Everything else, such as a host name mismatch or a revoked certificate, counts as untrusted.
    default:
        return Code::serverCertificateUntrusted;
    }
}

// Both parts must hold. 404 with ContentNotFoundError is true; 404 with RemoteHostClosedError is
// false, because the connection broke after the status came in; 200 is false with any error, since
// a success status explains none.
bool isHTTPStatusReport(QNetworkReply::NetworkError error, int statusCode) {
    return statusCode >= 400 && error == statusError(statusCode);
}

} // namespace orrisweave
