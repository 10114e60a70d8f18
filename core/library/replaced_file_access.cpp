#include "core/library/replaced_file_access.h"

#include <QByteArrayView>
#include <QList>
#include <QtEndian>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace orrisweave {

namespace {

// The kernel's form of an access ACL (linux/posix_acl_xattr.h): a little-endian version, then
// entries of tag, permissions and id.
constexpr const char* accessACLName = "system.posix_acl_access";
constexpr quint32 aclVersion = 2;
constexpr qsizetype aclHeaderSize = 4;
constexpr qsizetype aclEntrySize = 8;
constexpr quint16 aclGroupObject = 0x04;
constexpr quint16 aclMask = 0x10;

// The value of the attribute `name` of the file at `path` (not followed, it is no link); none
// when it has none or it cannot be read.
std::optional<QByteArray> attribute(const QByteArray& path, const char* name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::lgetxattr(path.constData(), name, nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t read = ::lgetxattr(path.constData(), name, value.data(), std::size_t(size));
        if (read >= 0) {
            value.truncate(read);
            return value;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The names of the file's user attributes, which anyone who may write the file may set.
QList<QByteArray> userAttributeNames(const QByteArray& path) {
    QByteArray names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
        if (size <= 0) {
            return {};
        }
        names.resize(size);
        const ssize_t listed = ::llistxattr(path.constData(), names.data(), std::size_t(size));
        if (listed >= 0) {
            names.truncate(listed);
            break;
        }
        if (errno != ERANGE) {
            return {};
        }
        names.clear();
    }
    QList<QByteArray> user;
    for (const QByteArray& name : names.split('\0')) {
        if (name.startsWith("user.")) {
            user.append(name);
        }
    }
    return user;
}

// The permissions (rwx, 0 to 7) the ACL gives the owning group, within its mask; none for a
// value that is not an access ACL.
std::optional<mode_t> owningGroupPermissions(QByteArrayView acl) {
    if (acl.size() < aclHeaderSize || (acl.size() - aclHeaderSize) % aclEntrySize != 0 ||
        qFromLittleEndian<quint32>(acl.data()) != aclVersion) {
        return std::nullopt;
    }
    std::optional<mode_t> group;
    mode_t mask = 07;
    for (qsizetype entry = aclHeaderSize; entry < acl.size(); entry += aclEntrySize) {
        const quint16 tag = qFromLittleEndian<quint16>(acl.data() + entry);
        const mode_t permissions = qFromLittleEndian<quint16>(acl.data() + entry + 2) & 07;
        if (tag == aclGroupObject) {
            group = permissions;
        } else if (tag == aclMask) {
            mask = permissions;
        }
    }
    if (!group) {
        return std::nullopt;
    }
    return *group & mask;
}

} // namespace

void takeOverAccess(int newFile, const QByteArray& replacedPath, const struct stat& replaced) {
    // Owner first: a change of owner clears the set-ID bits, which the mode then sets again.
    if (::fchown(newFile, replaced.st_uid, replaced.st_gid) != 0 &&
        ::fchown(newFile, uid_t(-1), replaced.st_gid) != 0) {
        // A group the user is not in: the user's own group stays.
    }
    mode_t mode = replaced.st_mode & 07777;
    const std::optional<QByteArray> acl = attribute(replacedPath, accessACLName);
    if (acl &&
        ::fsetxattr(newFile, accessACLName, acl->constData(), std::size_t(acl->size()), 0) == 0) {
        // Given.
    } else if (acl) {
        // Without the ACL, the mask in the group bits would be the owning group's own access.
        const mode_t group = owningGroupPermissions(*acl).value_or(0);
        mode = (mode & ~mode_t(070)) | (group << 3);
    }
    // With the ACL given, the mode's group bits are its mask, which they equal in the replaced
    // file's mode.
    if (::fchmod(newFile, mode) != 0) {
        // Only the owner may, and the owner is this user: nothing to do but keep 0600.
    }
    for (const QByteArray& name : userAttributeNames(replacedPath)) {
        if (const std::optional<QByteArray> value = attribute(replacedPath, name.constData())) {
            if (::fsetxattr(newFile, name.constData(), value->constData(),
                            std::size_t(value->size()), 0) != 0) {
                // A file system or a policy that refuses it: the attribute is not kept.
            }
        }
    }
}

} // namespace orrisweave
