#pragma once

#include <QString>

namespace orrisweave {

// Turns a file name that a publisher suggests into one safe to propose in a save dialog.
struct ChannelDownloadFileName {
    ChannelDownloadFileName() = delete;

    // Control and format characters, "/", "\" and ":" become "_"; surrounding white space and
    // newlines go; a name over 240 UTF-8 bytes or 200 characters is shortened from the end of its
    // base, keeping an extension of at most 64 bytes; an empty name, or one of full stops only,
    // becomes "Download".
    static QString sanitize(const QString& suggestedName);
};

} // namespace orrisweave
