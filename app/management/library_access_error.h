#pragma once

#include "core/model/described_error.h"
#include "core/model/file_error.h" // plainReason, which the texts use

#include <QString>

namespace orrisweave {

// The library's folder or file is there but cannot be reached as it is. The texts name it, so
// that a user can find what to mend.
class LibraryAccessError final : public DescribedError {
public:
    enum class Reason {
        // "Orrisweave’s library folder PATH can’t be read (REASON)."
        unreadableFolder,
        // "Orrisweave’s library file PATH can’t be read (REASON)."
        unreadableFile,
        // "Orrisweave’s library file PATH points to TARGET, which doesn’t exist."
        danglingFileLink,
    };

    // `detail` is the reason of an unreadable folder or file, the link's target of a dangling
    // link.
    LibraryAccessError(Reason reason, QString path, QString detail);

    Reason reason() const { return reason_; }
    const QString& path() const { return path_; }

    QString errorDescription() const override;

private:
    Reason reason_;
    QString path_;
    QString detail_;
};

} // namespace orrisweave
