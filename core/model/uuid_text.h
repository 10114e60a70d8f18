#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <cstddef>
#include <optional>

namespace orrisweave {

// Reads only the 36-character form: 8-4-4-4-12 hexadecimal digits in either letter case, joined
// by hyphens; no braces, no white space. The all-zero UUID is returned like any other.
std::optional<QUuid> parseUUIDText(QStringView text);
// The same for the UTF-8 bytes of a text.
std::optional<QUuid> parseUUIDText(QByteArrayView utf8);

// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": the form stored and shown.
QString upperCaseUUIDText(const QUuid& uuid);
// "e621e1f8-c36c-495a-93fc-0c247a3e6e5f": the form used inside addresses.
QString lowerCaseUUIDText(const QUuid& uuid);

// A hash over all 128 bits, keyed with the process's random hash seed: a 128-bit multiply-and-fold
// of the two halves (as wyhash mixes 16 bytes). Qt's own qHash(QUuid) folds the parts together
// with XOR, so a publisher could choose many identifiers with one hash and make every table keyed
// by them quadratic.
std::size_t uuidHash(const QUuid& uuid) noexcept;

// For std::unordered_map and std::unordered_set keyed by QUuid.
struct UUIDHash {
    std::size_t operator()(const QUuid& uuid) const noexcept { return uuidHash(uuid); }
};

} // namespace orrisweave
