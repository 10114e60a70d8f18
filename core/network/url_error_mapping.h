#pragma once

#include "core/model/url_error.h"

#include <QNetworkReply>
#include <QSslError>

namespace orrisweave {

// The one place where the network library's failures become URLError codes.

// The code for a failure the network library reported for a transfer.
URLError::Code urlErrorCode(QNetworkReply::NetworkError error);
// The code for a certificate problem found during the TLS handshake.
URLError::Code urlErrorCode(const QSslError& error);

// Whether `error` is only the library's way of reporting the HTTP status `statusCode` of a
// response that arrived whole (it turns 4xx and 5xx into errors); such a response is no failure.
bool isHTTPStatusReport(QNetworkReply::NetworkError error, int statusCode);

} // namespace orrisweave
