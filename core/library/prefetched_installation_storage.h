#pragma once

#include "core/library/installation_file.h"
#include "core/library/installation_storage.h"

#include <QString>
#include <exception>
#include <future>
#include <optional>

namespace orrisweave {

// The storage file on disk, read and decoded ahead on a thread of its own from the moment the
// storage is made, so that the reader builds its window meanwhile instead of waiting for the
// file when it opens the library. The first loadFile gives that read, or throws what it threw;
// every other load reads the file again. Saves go straight to the file.
class PrefetchedInstallationStorage final : public ChannelInstallationStorage {
public:
    // Going away waits for a read ahead that is still running; `abandoned` gives it up (see
    // readRegularFileIfPresent), and every later load too.
    explicit PrefetchedInstallationStorage(QString filePath, ReadAbandonment abandoned = {});

    std::optional<QByteArray> load() const override { return file_.load(); }
    void save(const QByteArray& bytes) override { file_.save(bytes); }
    std::optional<StoredInstallationFile> loadFile() override;

    bool keepsReadingStateApart() const override { return true; }
    std::optional<QByteArray> loadReadingState() const override { return file_.loadReadingState(); }
    void saveReadingState(const QByteArray& bytes) override { file_.saveReadingState(bytes); }
    void removeReadingState() override { file_.removeReadingState(); }
    void setReadingStateAside() override { file_.setReadingStateAside(); }

private:
    // What the read ahead gave.
    struct Prefetch {
        std::optional<StoredInstallationFile> file;
        std::exception_ptr error;
    };

    FileChannelInstallationStorage file_;
    std::future<Prefetch> prefetch_;
};

} // namespace orrisweave
