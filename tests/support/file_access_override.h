#pragma once

namespace orrisweave::test_support {

// Root passes every permission check on files (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), acts as
// the owner of every file (CAP_FOWNER) and gives files to any owner and group (CAP_CHOWN), so a
// read-only file or folder binds it as it binds no one. Tests of unwritable storage take that
// power away from the process that must meet it: then the permissions of root's own files bind
// it as they bind their owner, and root may give a file only to a group it is in. Removed from the
// bounding set as well, so that a program started afterwards (exec) does not get them back. Does
// nothing for another user. Only system calls: safe between fork and exec
// (QProcess::setChildProcessModifier). False when it failed.
bool dropFileAccessOverride();

// Lowers the same powers in the calling thread only (capabilities belong to a thread), until
// destroyed: they stay permitted and are raised again then. For tests of code that runs on the
// thread that makes it.
class WithoutFileAccessOverride final {
public:
    WithoutFileAccessOverride();
    ~WithoutFileAccessOverride();
    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

    // Whether permissions now bind the thread (always for another user than root).
    bool isBound() const { return bound_; }

private:
    bool lowered_ = false;
    bool bound_ = false;
};

} // namespace orrisweave::test_support
