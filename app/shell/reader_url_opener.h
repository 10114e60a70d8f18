#pragma once

#include "core/model/channel_url.h"

#include <QCoro/QCoroTask>

namespace orrisweave {

// Whether an address may be offered to the reader for opening in a browser: it has a scheme that
// is "http" or "https" in any letter case, a non-empty host, and no user or password. (Installing
// a Channel is governed by the stricter ChannelURLPolicy; this is for links shown to the reader.)
bool canOpenInBrowser(const ChannelURL& url);

// How the interfaces open web addresses in the user's browser. They keep one of these instead of
// calling the desktop directly, so another opener can take its place.
class ReaderURLOpener {
public:
    virtual ~ReaderURLOpener() = default;

    // Completes once the address has been handed to the application that opens it, or fails with
    // an error; it shows nothing itself and never retries. Called on the main thread.
    virtual QCoro::Task<void> open(ChannelURL url) = 0;

protected:
    ReaderURLOpener() = default;
    ReaderURLOpener(const ReaderURLOpener&) = default;
    ReaderURLOpener& operator=(const ReaderURLOpener&) = default;
};

// Opens addresses with the desktop's default application for them (QDesktopServices).
//
// Only addresses that canOpenInBrowser accepts are handed on; any other fails with
// URLError::unsupportedURL. The desktop's handler for a scheme can be any program, and addresses
// come from publishers, so a "file:" or custom-scheme address must never reach it. When the
// desktop cannot open the address the result is FileError::fileReadUnknown.
class WorkspaceReaderURLOpener final : public ReaderURLOpener {
public:
    QCoro::Task<void> open(ChannelURL url) override;
};

} // namespace orrisweave
