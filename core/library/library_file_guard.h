#pragma once

#include "core/model/described_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace orrisweave {

// Keeps a save from writing over a library file that another program put in place while the
// reader ran: a backup restored over it, a sync tool's copy, its link pointed at another library.
// The reader's view then lacks whatever only that file holds, so the save fails and the view is
// set aside beside the file instead, once, under a name no earlier view has
// (setAsideLibraryFilePath); the owner then takes the file up as its library.
//
// A file is told by its device, inode, size and modification time, taken through the links (the
// file the saves would replace), and by a digest of the bytes the reader loaded or last wrote.
// A file whose identity changed but whose bytes did not (touched, copied over with the same
// bytes, rewritten unchanged by an editor or a sync tool) is no other file: its identity is
// noted and the save goes on. Where times are too coarse to tell an edit of the same size from
// the reader's own write (whole seconds, on ext2), the bytes are compared as well.
//
// The look comes right before the save's rename, after the new file was flushed. The reader's
// own saves replace the file by a rename, so the new file is noted as the one that is there.
// Used as the storage's load and save are (never two calls at once); any thread.
class LibraryFileGuard final {
public:
    explicit LibraryFileGuard(QString path) : path_(std::move(path)) {}

    // What is at the path now, before it is read; then the bytes the read gave (none when
    // nothing was there). Forgets a view set aside: the file read is the library now.
    void noteBeforeReading();
    void noteRead(const std::optional<QByteArray>& bytes);
    // Right before this reader's save renames `newFile`, holding `bytes` (whose digestOf is
    // `digest`), over the file: throws ReplacedLibraryFileError when the file at the path is
    // another program's, after setting `bytes` aside beside it; once a view is set aside, every
    // later save throws naming it, without writing again, until the file is read again. Passes
    // when nothing was noted yet, when nothing is there now (a file removed holds nothing to
    // lose), and when what is there is no regular file or cannot be looked at (the save says why
    // it cannot write there).
    void checkBeforeReplacing(QByteArrayView bytes, const QByteArray& digest, int newFile);
    // After that save's rename: the new file is the one at the path.
    void noteReplaced();
    // Throws ReplacedLibraryFileError, without setting anything aside, when the file at the path
    // is another program's; for saves of what belongs to the file (its reading state).
    void checkUnchanged();

    // The digest the guard compares bytes by.
    static QByteArray digestOf(QByteArrayView bytes);

private:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    // A file as noted: its identity, the digest of its bytes, and whether its time cannot tell a
    // later edit of the same size (a time in whole seconds, noted within that second).
    struct Noted {
        Identity identity;
        QByteArray digest;
        bool racy = false;
    };
    // What the path leads to: a file, nothing (none), or something that cannot be looked at.
    struct Seen {
        std::optional<Identity> file;
        bool lookedAt = true;
    };

    Seen seen() const;
    static Noted noted(const Identity& identity, QByteArray digest);
    // Whether the file at the path is another program's; notes the new identity of a file that
    // holds the noted bytes.
    bool isReplaced();
    // Writes `bytes` under the first set-aside name that is free; returns it. Throws the
    // writing FileError.
    QString setAside(QByteArrayView bytes) const;

    QString path_;
    // Absent until a load or a save noted what is there; holds none when nothing was there.
    std::optional<std::optional<Noted>> noted_;
    // The new file of the save under way, until it is renamed.
    std::optional<Noted> staged_;
    // Where the reader's view was set aside, until the file is read again.
    QString setAside_;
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

// Where the `number`th view of the library file at `path` is set aside: beside the file its links
// lead to, "Channels.plist" as "Channels.set-aside.plist", then "Channels.set-aside-2.plist" and
// so on.
QString setAsideLibraryFilePath(const QString& path, int number = 1);

} // namespace orrisweave
