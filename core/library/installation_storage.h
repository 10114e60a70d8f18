#pragma once

#include "core/library/installation_file.h"
#include "core/library/kept_file.h"
#include "core/library/library_file_guard.h"
#include "core/library/regular_file.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orrisweave {

// Where the installation library keeps the bytes of its file. `load` is called on the library's
// thread (the main thread); `save` on the library's writer thread, or on the library's thread
// once the writer has no save in flight: never two calls at once.
class ChannelInstallationStorage {
public:
    virtual ~ChannelInstallationStorage() = default;

    // The stored file, or none when nothing has been stored yet. Throws the storage's error.
    virtual std::optional<QByteArray> load() const = 0;
    // Replaces the stored file with `bytes`; when it throws, the previous file is still whole.
    virtual void save(const QByteArray& bytes) = 0;
    // The stored file decoded (StoredInstallationFile::decodedData), or none when nothing has
    // been stored yet; throws what loading or decoding throws. A storage that reads ahead gives
    // what it has read.
    virtual std::optional<StoredInstallationFile> loadFile();

    // Whether the reading state changed since the file was last saved is kept in a small file of
    // its own beside it (LibraryReadingState). A storage that keeps none has every change of
    // reading state saved with the whole file, and the four calls below do nothing.
    virtual bool keepsReadingStateApart() const { return false; }
    // That file's bytes, or none when there is none. Throws its reading error.
    virtual std::optional<QByteArray> loadReadingState() const { return std::nullopt; }
    // Replaces it; when it throws, the previous one is still whole. Called as `save` is, never at
    // the same time as it.
    virtual void saveReadingState(const QByteArray& bytes);
    // Removes it, once the whole file holds what it held; throws when one is there and stays.
    virtual void removeReadingState() {}
    // Moves one that cannot be used out of the way, keeping it under another name (replacing
    // one set aside earlier). Throws when it cannot.
    virtual void setReadingStateAside() {}

protected:
    ChannelInstallationStorage() = default;
    ChannelInstallationStorage(const ChannelInstallationStorage&) = default;
    ChannelInstallationStorage& operator=(const ChannelInstallationStorage&) = default;
};

// The storage file on disk, replaced atomically on every save (see replaceFileAtomically). Its
// folder is created, with the folders above it, on the first save. Either file may be a symbolic
// link to a regular file: it is written and removed at the link's target (KeptFile), and the link
// stays; a save whose target cannot be reached throws UnreachableLinkError. A reading-state file
// set aside is moved as it is, link and all. Copies share what their files remember. A file that
// another program put in place since it was loaded or last saved is not written over, nor is
// reading state saved for it (LibraryFileGuard); the view it would have replaced is set aside.
class FileChannelInstallationStorage final : public ChannelInstallationStorage {
public:
    // `abandoned` may give a load up (see readRegularFileIfPresent).
    explicit FileChannelInstallationStorage(QString filePath, ReadAbandonment abandoned = {});

    const QString& filePath() const { return filePath_; }
    const ReadAbandonment& abandonment() const { return abandoned_; }

    // None when no file is at the path; a file that is there but cannot be read throws the
    // reading FileError, as does anything but a regular file (a pipe, a device) and a file of
    // more bytes than a property list is read from (see readRegularFileIfPresent). Read in
    // bounded pieces; throws TaskCancelledError when given up.
    std::optional<QByteArray> load() const override;
    // Throws the writing FileError, UnreachableLinkError, UnusualFileInPlaceError over a pipe
    // or a device, and ReplacedLibraryFileError over a file put in place by another program.
    void save(const QByteArray& bytes) override;
    // A fault for tests: runs in every save once the new file is flushed, before the look that
    // guards its rename (a file put in place meanwhile, say). Shared by copies.
    void setAfterFlushForTesting(std::function<void()> fault);

    // Beside the file: "Channels.plist" keeps it in "Channels.reading.plist", set aside as
    // "Channels.reading.set-aside.plist".
    bool keepsReadingStateApart() const override { return true; }
    // Read as `load` reads, bounded by LibraryReadingState::largestSize.
    std::optional<QByteArray> loadReadingState() const override;
    void saveReadingState(const QByteArray& bytes) override;
    void removeReadingState() override;
    void setReadingStateAside() override;
    QString readingStatePath() const;
    QString setAsideReadingStatePath() const;

private:
    QString filePath_;
    ReadAbandonment abandoned_;
    KeptFile file_;
    KeptFile readingStateFile_;
    // Noted by load as well, which is const: load and save are never called at once. Shared by
    // copies, so that a copy that read the file ahead (PrefetchedInstallationStorage) notes it
    // for this storage's saves.
    std::shared_ptr<LibraryFileGuard> guard_;
    std::shared_ptr<std::function<void()>> afterFlush_ = std::make_shared<std::function<void()>>();
};

// One encoded storage file held in memory, read-only: the archived Channel set of another sync
// account, opened only to check that it loads. A library over it is discarded after loading and
// never saves, so save() is a programming error that stops the program.
class ArchivedInstallationStorage final : public ChannelInstallationStorage {
public:
    explicit ArchivedInstallationStorage(QByteArray data);

    const QByteArray& data() const { return data_; }

    // Always the same bytes.
    std::optional<QByteArray> load() const override;
    [[noreturn]] void save(const QByteArray& bytes) override;

private:
    QByteArray data_;
};

} // namespace orrisweave
