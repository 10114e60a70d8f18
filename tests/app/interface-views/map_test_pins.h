#pragma once

#include "core/model/map_configuration.h"
#include "core/reading/map_pin.h"

#include <QString>
#include <QUuid>
#include <iomanip>
#include <ostream>

namespace orrisweave {

// Every digit, so that regions that differ in the last bit show where.
inline void PrintTo(const ChannelMapRegion& region, std::ostream* out) {
    *out << std::setprecision(17) << "{" << region.latitude << ", " << region.longitude << ", "
         << region.latitudeDelta << ", " << region.longitudeDelta << "}";
}

} // namespace orrisweave

// Texts as text in test messages, not as arrays of bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace orrisweave::map_test {

// A fixed UUID per number, so tests can name pins by number.
inline QUuid pinUUID(int number) {
    return QUuid(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
}

inline ChannelMapPin makePin(int number, double latitude, double longitude,
                             QString title = QString(), QString color = QStringLiteral("#FF0000")) {
    ChannelMapPin pin;
    pin.id = pinUUID(number);
    pin.recordID = pinUUID(100000 + number);
    pin.objectTypeID = pinUUID(900000);
    pin.objectTypeVersion = 1;
    pin.title = title.isEmpty() ? QStringLiteral("Pin %1").arg(number) : std::move(title);
    pin.latitude = latitude;
    pin.longitude = longitude;
    pin.color = std::move(color);
    pin.glyphColor = QStringLiteral("#FFFFFF");
    return pin;
}

} // namespace orrisweave::map_test
