#pragma once

#include <QString>

namespace orrisweave {

class CanonicalJSONWriter;

// The binding of a Downloads view: which record fields hold the file name, the file address, the
// modification time and the file type. Each member is a field key.
struct ChannelDownloadFields {
    QString fileName;
    QString url;
    QString modifiedAt;
    QString fileType;

    // {"fileName","url","modifiedAt","fileType"}, each a string.
    void encode(CanonicalJSONWriter& writer) const;

    friend bool operator==(const ChannelDownloadFields& a, const ChannelDownloadFields& b);
};

} // namespace orrisweave
