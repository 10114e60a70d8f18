/*
 * Translates errno numbers into file error codes and into English wording. FileError picks its
 * code from one of two switches, for reading or writing, and takes its name and description from a
 * table indexed by that code. POSIXError and plainReason skip the table and fall back on the C
 * library's texts.
 */
#include "core/model/file_error.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

struct CodeText {
    const char16_t* name;
    const char16_t* description;
};

// In the order of FileError::Code.
constexpr CodeText codeTexts[] = {
    {u"fileNoSuchFile", u"The file doesn’t exist."},
    {u"fileReadUnknown", u"The file couldn’t be opened."},
    {u"fileReadNoPermission", u"The file couldn’t be opened because you don’t have permission."},
    {u"fileReadNoSuchFile", u"The file couldn’t be opened because there is no such file."},
    {u"fileWriteUnknown", u"The file couldn’t be saved."},
    {u"fileWriteNoPermission", u"The file couldn’t be saved because you don’t have permission."},
    {u"fileWriteInvalidFileName",
     u"The file couldn’t be saved because the file name or location is invalid."},
    {u"fileWriteFileExists", u"The file couldn’t be saved because a file with the same name "
                             u"already exists."},
    {u"fileWriteOutOfSpace", u"The file couldn’t be saved because there isn’t enough space."},
    {u"fileWriteVolumeReadOnly", u"The file couldn’t be saved because the volume is read only."},
};
// Only the length is checked here. A new or moved enumerator needs its row at the same position,
// or codes get each other's texts.
static_assert(std::size(codeTexts) == std::size_t(FileError::Code::fileWriteVolumeReadOnly) + 1);

// Indexes without a range check, so the code must be a real enumerator.
const CodeText& textOf(FileError::Code code) {
    return codeTexts[std::size_t(code)];
}

FileError::Code readingCode(int posixCode) {
    switch (posixCode) {
    case ENOENT:
        return FileError::Code::fileReadNoSuchFile;
    case EACCES:
    case EPERM:
        return FileError::Code::fileReadNoPermission;
    default:
        return FileError::Code::fileReadUnknown;
    }
}

// The same errno can differ by operation: ENOENT gives fileNoSuchFile here but fileReadNoSuchFile
// when reading.
FileError::Code writingCode(int posixCode) {
    switch (posixCode) {
    case ENOENT:
        return FileError::Code::fileNoSuchFile;
    case EACCES:
    case EPERM:
        return FileError::Code::fileWriteNoPermission;
    case EEXIST:
        return FileError::Code::fileWriteFileExists;
    // A full disk, an exhausted quota and a file over the size limit share one code.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FileError::Code::fileWriteOutOfSpace;
    case EROFS:
        return FileError::Code::fileWriteVolumeReadOnly;
    // These concern the path itself: a name that is too long, a directory at the target, a
    // non-directory within the path, or too many symbolic links.
    case ENAMETOOLONG:
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
        return FileError::Code::fileWriteInvalidFileName;
    default:
        return FileError::Code::fileWriteUnknown;
    }
}

} // namespace

FileError::FileError(Code code, QString path, int posixCode)
    : code_(code), path_(std::move(path)), posixCode_(posixCode) {}

// Several errnos can share a code, so the original number is stored too; ENOSPC and EDQUOT stay
// distinguishable through posixCode() although their codes are equal.
FileError FileError::fromPOSIX(int posixCode, Operation operation, QString path) {
    const Code code =
        operation == Operation::reading ? readingCode(posixCode) : writingCode(posixCode);
    return FileError(code, std::move(path), posixCode);
}

QString FileError::errorDescription() const {
    return QString::fromUtf16(textOf(code_).description);
}

QString FileError::codeName(Code code) {
    return QString::fromUtf16(textOf(code).name);
}

// Zero and negative numbers turn into EIO. A positive number the C library does not know is kept
// and reads as "Unknown error 9999".
POSIXError::POSIXError(int posixCode) : code_(posixCode > 0 ? posixCode : EIO) {}

QString POSIXError::errorDescription() const {
    // The fixed English text, safe on any thread (unlike strerror).
    const char* text = strerrordesc_np(code_);
    return text != nullptr ? QString::fromUtf8(text)
                           : QStringLiteral("Unknown error ") + QString::number(code_);
}

// Groups differently from writingCode: EEXIST and ENOTDIR share a phrase, and EFBIG takes the C
// library's text.
QString plainReason(int posixCode) {
    switch (posixCode) {
    case EACCES:
    case EPERM:
        return u"permission denied"_s;
    case EROFS:
        return u"the disk is read-only"_s;
    case EEXIST:
    case ENOTDIR:
        return u"a file is in the way"_s;
    case ENOSPC:
    case EDQUOT:
        return u"there isn’t enough space"_s;
    default:
        // The fixed English text, unlike strerror's, which follows the locale.
        if (const char* text = ::strerrordesc_np(posixCode)) {
            // Lowered to match the fixed phrases, so EIO reads "input/output error".
            return QString::fromUtf8(text).toLower();
        }
        return u"error %1"_s.arg(posixCode);
    }
}

} // namespace orrisweave
