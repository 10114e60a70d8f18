#pragma once

#include "core/model/described_error.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace orrisweave {

// Keeps a save from writing over a library file that another program put in place while the
// reader ran: a backup restored over it, a sync tool's copy, its link pointed at another library.
// The reader's view then lacks whatever only that file holds, so it is set aside beside it
// instead ("Channels.plist" as "Channels.set-aside.plist"), and the save fails.
//
// A file is told by its device, inode, size and modification time, taken through the links (the
// file the saves would replace). The reader's own saves replace the file by a rename, so the file
// is noted again after each of them. Used as the storage's load and save are (never two calls at
// once); any thread.
class LibraryFileGuard final {
public:
    explicit LibraryFileGuard(QString path) : path_(std::move(path)) {}

    // What is at the path now, before it is read: a file that changes between this and its read
    // is taken for another one later, which errs on the side of keeping it.
    void noteBeforeReading();
    // What is at the path now, after a save of this reader's own.
    void noteWritten();
    // Throws ReplacedLibraryFileError when the file at the path is not the one noted, after
    // setting `bytes` aside beside it. Passes when nothing was noted yet, when nothing is there
    // now (a file removed holds nothing to lose), and when what is there is no regular file or
    // cannot be looked at (the save says why it cannot write there).
    void checkUnchanged(QByteArrayView bytes) const;
    // Throws ReplacedLibraryFileError, without setting anything aside, when the file at the path
    // is not the one noted; for saves of what belongs to the file (its reading state).
    void checkUnchanged() const;

private:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    // What the path leads to: a file, nothing (none), or something that cannot be looked at.
    struct Seen {
        std::optional<Identity> file;
        bool lookedAt = true;
    };

    Seen seen() const;
    bool isReplaced() const;

    QString path_;
    // Absent until a load or a save noted what is there.
    std::optional<std::optional<Identity>> noted_;
};

// A save refused because the library file is no longer the one the reader loaded or wrote.
class ReplacedLibraryFileError final : public DescribedError {
public:
    // `setAside` is where the reader's view was put, empty when none was; `setAsideFailure` why
    // it could not be, when it was tried and failed.
    ReplacedLibraryFileError(QString path, QString setAside = {}, QString setAsideFailure = {});

    const QString& path() const { return path_; }
    const QString& setAsidePath() const { return setAside_; }

    QString errorDescription() const override;

private:
    QString path_;
    QString setAside_;
    QString setAsideFailure_;
};

// Where a view of the library file at `path` is set aside: beside the file its links lead to,
// "Channels.plist" as "Channels.set-aside.plist".
QString setAsideLibraryFilePath(const QString& path);

} // namespace orrisweave
