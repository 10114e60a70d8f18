/*
 * Keeps a bounded dictionary in QSettings together with a list that records the order of writing.
 * Reading and writing both sync first and then filter the stored entries through the value check.
 * A write puts in its own entry, rebuilds the order from what is stored, drops the oldest names
 * beyond the capacity and saves dictionary and order together. Nothing is cached between calls;
 * the settings object holds all the state.
 */
#include "app/reading-views/recent_preference_map.h"

#include <QSet>
#include <QStringList>

namespace orrisweave {

using namespace Qt::StringLiterals;

// The capacity is raised to at least 1, so the entry just written, which stands last in the order,
// is not dropped by its own write.
RecentPreferenceMap::RecentPreferenceMap(std::shared_ptr<QSettings> settings, QString key,
                                         qsizetype capacity, ValueCheck acceptsValue)
    : settings_(std::move(settings)), key_(std::move(key)),
      capacity_(std::max<qsizetype>(capacity, 1)), acceptsValue_(std::move(acceptsValue)) {}

QString RecentPreferenceMap::recencyKey() const {
    return key_ + u"Recency"_s;
}

QVariantMap RecentPreferenceMap::readStored() const {
    const QVariant stored = settings_->value(key_);
    if (stored.typeId() != QMetaType::QVariantMap) {
        return {};
    }
    QVariantMap entries = stored.toMap();
    for (auto entry = entries.begin(); entry != entries.end();) {
        entry = acceptsValue_(entry.value()) ? std::next(entry) : entries.erase(entry);
    }
    return entries;
}

QVariantMap RecentPreferenceMap::read() const {
    // Picks up what other processes wrote.
    settings_->sync();
    return readStored();
}

QVariantMap RecentPreferenceMap::write(const QString& entryKey, const QVariant& value) const {
    settings_->sync();
    QVariantMap entries = readStored();
    entries.insert(entryKey, value);

    // Oldest first: entries the stored order does not name (from before it was kept, or written
    // by an owner that kept none), then the named ones in their order, this one last.
    const QStringList storedOrder = settings_->value(recencyKey()).toStringList();
    QStringList order;
    // First the set of names the stored order covers, then the ones still to be appended: removing
    // a name when it is used lists a duplicate once. With entries a, b, c, d and stored order c,
    // a, c, writing b gives d, c, a, b; a capacity of 3 then drops d.
    QSet<QString> named;
    for (const QString& name : storedOrder) {
        if (name != entryKey && entries.contains(name) && !named.contains(name)) {
            named.insert(name);
        }
    }
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        if (entry.key() != entryKey && !named.contains(entry.key())) {
            order.append(entry.key());
        }
    }
    for (const QString& name : storedOrder) {
        if (named.remove(name)) {
            order.append(name);
        }
    }
    order.append(entryKey);

    const qsizetype excess = order.size() - capacity_;
    for (qsizetype index = 0; index < excess; ++index) {
        entries.remove(order.at(index));
    }
    if (excess > 0) {
        order.remove(0, excess);
    }
    settings_->setValue(key_, entries);
    settings_->setValue(recencyKey(), order);
    settings_->sync();
    return entries;
}

} // namespace orrisweave
