#pragma once

#include "core/model/described_error.h"

#include <QString>

namespace orrisweave {

// A failure of the file system, named by the file-handling error codes the rest of the system
// knows (reading, writing, moving files). Made from the errno of the call that failed, which it
// keeps for logs and tests.
class FileError final : public DescribedError {
public:
    enum class Code {
        fileNoSuchFile,
        fileReadUnknown,
        fileReadNoPermission,
        fileReadNoSuchFile,
        fileWriteUnknown,
        fileWriteNoPermission,
        fileWriteInvalidFileName,
        fileWriteFileExists,
        fileWriteOutOfSpace,
        fileWriteVolumeReadOnly,
    };

    // What the failed call was doing, which decides the code an errno maps to.
    enum class Operation { reading, writing };

    FileError(Code code, QString path, int posixCode = 0);
    // The code for `posixCode` (an errno value) in `operation`.
    static FileError fromPOSIX(int posixCode, Operation operation, QString path);

    Code code() const { return code_; }
    const QString& path() const { return path_; }
    // The errno behind the failure; 0 when the failure was found without a system call.
    int posixCode() const { return posixCode_; }

    QString errorDescription() const override;

    // The code's name as written above ("fileWriteInvalidFileName"), for logs and test output.
    static QString codeName(Code code);

    friend bool operator==(const FileError& a, const FileError& b) { return a.code_ == b.code_; }

private:
    Code code_;
    QString path_;
    int posixCode_;
};

// A failed system call that has no file error of its own (writing an extended attribute, for
// example), carrying its errno.
class POSIXError final : public DescribedError {
public:
    // An unknown number becomes EIO.
    explicit POSIXError(int posixCode);

    int code() const { return code_; }

    // The C library's text for the code.
    QString errorDescription() const override;

    friend bool operator==(const POSIXError& a, const POSIXError& b) { return a.code_ == b.code_; }

private:
    int code_;
};

// An errno in the words a user reads, in lower case ("permission denied").
QString plainReason(int posixCode);

} // namespace orrisweave
