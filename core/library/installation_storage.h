#pragma once

#include "core/library/installation_file.h"

#include <QByteArray>
#include <QString>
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
    // The stored file decoded (InstallationFile::decodedData), or none when nothing has been
    // stored yet; throws what loading or decoding throws. A storage that reads ahead gives what
    // it has read.
    virtual std::optional<InstallationFile> loadFile();

protected:
    ChannelInstallationStorage() = default;
    ChannelInstallationStorage(const ChannelInstallationStorage&) = default;
    ChannelInstallationStorage& operator=(const ChannelInstallationStorage&) = default;
};

// The storage file on disk, replaced atomically on every save (see replaceFileAtomically). Its
// folder is created, with the folders above it, on the first save.
class FileChannelInstallationStorage final : public ChannelInstallationStorage {
public:
    explicit FileChannelInstallationStorage(QString filePath);

    const QString& filePath() const { return filePath_; }

    // None when no file is at the path; a file that is there but cannot be read throws the
    // reading FileError.
    std::optional<QByteArray> load() const override;
    // Throws the writing FileError.
    void save(const QByteArray& bytes) override;

private:
    QString filePath_;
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
