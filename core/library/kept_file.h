#pragma once

#include "core/library/atomic_file.h"
#include "core/library/regular_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace orrisweave {

// One of the reader's files at a fixed path, which may be a symbolic link to the file kept
// elsewhere (see linkedFile). It remembers where the link led when the file was last found there
// (read or written), so that a save that finds that very target gone — the disk it was on
// unmounted, leaving its empty mount point — fails as UnreachableLinkError instead of making a
// new file where the disk would be. A target that was never found (a library made anew through a
// link, a link pointed elsewhere) is made. Copies share what they remember; any thread.
class KeptFile final {
public:
    // `unusual` says what a save does with a pipe or a device in the file's place.
    explicit KeptFile(QString path, UnusualFileInPlace unusual = UnusualFileInPlace::refuse);

    const QString& path() const { return path_; }

    // As readRegularFileIfPresent reads it.
    std::optional<QByteArray> read(qsizetype largestSize,
                                   const ReadAbandonment& abandoned = {}) const;
    // As replaceFileAtomically replaces it; throws UnreachableLinkError also for a target gone
    // since it was last found.
    void replace(QByteArrayView bytes, const BeforeReplacing& beforeReplacing = {});
    // Removes the file, at the link's target when it is kept through one; a file that is not
    // there, or not even its folder, is no failure. Throws the writing FileError, and
    // UnreachableLinkError when the target cannot be looked at.
    void remove();
    // After the name was moved away: what the next link leads to is new.
    void forget();

private:
    // Where the link led when the file was last found; empty when it is no link or was not found.
    struct FoundTarget {
        std::mutex mutex;
        QByteArray path;
    };

    void remember(const QByteArray& target) const;
    bool wasFoundAt(const QByteArray& target) const;

    QString path_;
    UnusualFileInPlace unusual_;
    std::shared_ptr<FoundTarget> found_ = std::make_shared<FoundTarget>();
};

} // namespace orrisweave
