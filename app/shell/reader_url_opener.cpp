/*
 * Checks a web address and hands it to the desktop. The check runs before QDesktopServices is
 * called, and a refusal from either becomes an exception.
 */
#include "app/shell/reader_url_opener.h"

#include "core/model/file_error.h"
#include "core/model/url_error.h"

#include <QDesktopServices>

namespace orrisweave {

bool canOpenInBrowser(const ChannelURL& url) {
    const std::optional<QString>& scheme = url.scheme();
    if (!scheme) {
        return false;
    }
    const QString lowered = scheme->toLower();
    if (lowered != u"https" && lowered != u"http") {
        return false;
    }
    const std::optional<QString>& host = url.host();
    return host && !host->isEmpty() && !url.user() && !url.password();
}

QCoro::Task<void> WorkspaceReaderURLOpener::open(ChannelURL url) {
    if (!canOpenInBrowser(url)) {
        // Thrown inside a coroutine, so the caller meets the error when it awaits the task.
        throw URLError(URLError::Code::unsupportedURL, url);
    }
    if (!QDesktopServices::openUrl(url.toQUrl())) {
        throw FileError(FileError::Code::fileReadUnknown, url.absoluteString());
    }
    co_return;
}

} // namespace orrisweave
