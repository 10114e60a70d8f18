#pragma once

#include "core/library/installation_storage.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace orrisweave::bench {

// The storage file, with a count of the saves made through it (of the storage file and of the
// reading-state file) and the bytes they wrote.
class CountingFileStorage final : public ChannelInstallationStorage {
public:
    struct Count {
        qint64 saves = 0;
        qint64 bytes = 0;
    };

    CountingFileStorage(QString path, std::shared_ptr<Count> count)
        : file_(std::move(path)), count_(std::move(count)) {}

    std::optional<QByteArray> load() const override { return file_.load(); }
    void save(const QByteArray& bytes) override {
        file_.save(bytes);
        ++count_->saves;
        count_->bytes += bytes.size();
    }
    bool keepsReadingStateApart() const override { return true; }
    std::optional<QByteArray> loadReadingState() const override { return file_.loadReadingState(); }
    void saveReadingState(const QByteArray& bytes) override {
        file_.saveReadingState(bytes);
        ++count_->saves;
        count_->bytes += bytes.size();
    }
    void removeReadingState() override { file_.removeReadingState(); }
    void setReadingStateAside() override { file_.setReadingStateAside(); }

private:
    FileChannelInstallationStorage file_;
    std::shared_ptr<Count> count_;
};

} // namespace orrisweave::bench
