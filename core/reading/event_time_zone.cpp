#include "core/reading/event_time_zone.h"

#include "core/model/check_work_counters.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

const QString zoneInfoFolder = u"/usr/share/zoneinfo/"_s;

bool isIdentifierCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u'_' || u == u'+' || u == u'.' || u == u'-';
}

// Non-empty components of the allowed characters, none of them "." or "..", so that the text
// can never leave the zoneinfo folder when it is used as a path.
bool hasIdentifierShape(QStringView identifier) {
    if (identifier.isEmpty()) {
        return false;
    }
    for (QStringView component : identifier.split(u'/')) {
        if (component.isEmpty() || component == u"." || component == u"..") {
            return false;
        }
        for (QChar c : component) {
            if (!isIdentifierCharacter(c)) {
                return false;
            }
        }
    }
    return true;
}

bool isKnownIdentifier(const QByteArray& identifier) {
    static const QSet<QByteArray> known = [] {
        const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
        return QSet<QByteArray>(ids.begin(), ids.end());
    }();
    return known.contains(identifier);
}

// A compiled zone file. Qt reads a name without such a file as a POSIX rule ("America" becomes a
// zone at offset 0), so a name that only names some other file or a folder is no zone.
bool isCompiledZoneFile(QStringView identifier) {
    QString path = zoneInfoFolder;
    path += identifier;
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("TZif");
}

} // namespace

std::optional<QTimeZone> validateTimeZoneIdentifier(QStringView identifier) {
    ++manifestCheckCounters().zoneLookups;
    if (!hasIdentifierShape(identifier)) {
        return std::nullopt;
    }
    const QByteArray id = identifier.toLatin1();
    const bool listed = identifier == u"UTC" || isKnownIdentifier(id);
    if (!listed && !isCompiledZoneFile(identifier)) {
        return std::nullopt;
    }
    QTimeZone zone(id);
    if (!zone.isValid()) {
        return std::nullopt;
    }
    return zone;
}

std::optional<QTimeZone> ChannelTimeZoneCache::zone(const QString& identifier) {
    if (const auto found = accepted_.constFind(identifier); found != accepted_.constEnd()) {
        return *found;
    }
    std::optional<QTimeZone> zone = validateTimeZoneIdentifier(identifier);
    if (zone) {
        accepted_.insert(identifier, *zone);
    }
    return zone;
}

int secondsFromUTC(const QTimeZone& zone, Instant moment) {
    return zone.offsetFromUtc(moment.toUTCDateTime());
}

QString timeZoneName(const QTimeZone& zone, Instant moment) {
    const QString abbreviation = zone.abbreviation(moment.toUTCDateTime());
    return abbreviation.isEmpty() ? QString::fromLatin1(zone.id()) : abbreviation;
}

} // namespace orrisweave
