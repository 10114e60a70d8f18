#include "core/network/channel_membership.h"

#include "core/model/canonical_text.h"
#include "core/model/url_policy.h"
#include "core/model/uuid_text.h"
#include "core/network/installation_error.h"

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

// Bytes of the UTF-8 form, counted without making it. An unpaired surrogate counts as the three
// bytes of the replacement character it would become.
qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && index + 1 < text.size() &&
                   text[index + 1].isLowSurrogate()) {
            bytes += 4;
            ++index;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// Unicode scalar order of the canonical compositions.
int compareCanonically(const QString& a, const QString& b) {
    return compareUnicodeScalars(canonicalForm(a), canonicalForm(b));
}

// Whether the storage file can hold the text as it is: its texts end at a NUL, and UTF-8 has no
// form for an unpaired surrogate.
bool isStorable(QStringView text) {
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar unit = text[index];
        if (unit.isNull()) {
            return false;
        }
        if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            ++index;
        } else if (unit.isSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

void ChannelMembership::validate() const {
    ChannelURLPolicy::validate(installURL);
    if (version < 0 || version > maximumVersion || !isValidDisplayName(displayName) ||
        !isStorable(displayName)) {
        throw ChannelInstallationError::invalidStorage(u"invalid Channel membership"_s);
    }
}

bool ChannelMembership::supersedes(const ChannelMembership& other) const {
    if (version != other.version) {
        return version > other.version;
    }
    if (isRemoved != other.isRemoved) {
        return isRemoved;
    }
    if (mutationID != other.mutationID) {
        return upperCaseUUIDText(mutationID) > upperCaseUUIDText(other.mutationID);
    }
    if (installURL != other.installURL) {
        return compareCanonically(installURL.absoluteString(), other.installURL.absoluteString()) >
               0;
    }
    return compareCanonically(displayName, other.displayName) > 0;
}

QString ChannelMembership::normalizedDisplayName(const QString& name) {
    return isValidDisplayName(name) ? name : u"Channel"_s;
}

bool ChannelMembership::isValidDisplayName(QStringView name) {
    const qsizetype bytes = utf8Length(name);
    return bytes >= 1 && bytes <= maximumDisplayNameBytes;
}

bool operator==(const ChannelMembership& a, const ChannelMembership& b) {
    return a.id == b.id && a.installURL == b.installURL &&
           canonicallyEqual(a.displayName, b.displayName) && a.isRemoved == b.isRemoved &&
           a.version == b.version && a.mutationID == b.mutationID;
}

} // namespace orrisweave
