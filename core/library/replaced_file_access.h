#pragma once

#include <QByteArray>
#include <sys/stat.h>

namespace orrisweave {

// Gives the new file `newFile` (open for writing) what decides who may use the file it replaces,
// the regular file at `replacedPath` whose status is `replaced`, as far as this user may give it:
// owner and group, mode, POSIX access ACL, and the `user.*` extended attributes. A library shared
// with a group, or with named users through an ACL, stays shared; one the reader made stays
// private.
//
// Never wider than the replaced file: where an ACL is there and cannot be given (a file system
// without ACLs, say), the mode's group bits, which an ACL makes its mask, are narrowed to what
// the owning group had. What cannot be given is no failure; the new file then keeps less. Any
// thread.
void takeOverAccess(int newFile, const QByteArray& replacedPath, const struct stat& replaced);

} // namespace orrisweave
