#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace orrisweave {

// A dictionary the reader keeps in its preferences under one key (reading positions, remembered
// posts), shared by every owner of that key in this and other processes. It never grows beyond
// `capacity` entries: the entries written longest ago give way first. Their order is kept next
// to the dictionary, under the key followed by "Recency" (a list of entry keys, oldest first);
// entries the list does not name count as older than all it names.
//
// Each write reads the stored dictionary afresh, changes only its own entry and writes the
// result back, so entries another owner stored in the meantime are kept.
class RecentPreferenceMap final {
public:
    using ValueCheck = std::function<bool(const QVariant&)>;

    RecentPreferenceMap(std::shared_ptr<QSettings> settings, QString key, qsizetype capacity,
                        ValueCheck acceptsValue);

    // The stored entries whose values pass the check; empty when the key holds no dictionary.
    QVariantMap read() const;

    // Stores `value` under `entryKey` as the newest entry and returns the stored dictionary.
    QVariantMap write(const QString& entryKey, const QVariant& value) const;

    const QString& key() const { return key_; }
    QString recencyKey() const;
    qsizetype capacity() const { return capacity_; }

private:
    QVariantMap readStored() const;

    std::shared_ptr<QSettings> settings_;
    QString key_;
    qsizetype capacity_;
    ValueCheck acceptsValue_;
};

} // namespace orrisweave
