/*
 * Edits the calling thread's capability sets through raw system calls. The guard clears only
 * effective bits, so its destructor can raise them again from the permitted set; the permanent
 * drop also clears permitted, inheritable and bounding bits.
 */
#include "tests/support/file_access_override.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orrisweave::test_support {

namespace {

constexpr int fileAccessCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER,
                                          CAP_CHOWN};

// Applies `change` to each file-access capability's bit in the calling thread's sets.
template <typename Change> bool changeCapabilities(Change change) {
    // Pid 0 means the calling thread; version 3 splits each set into 32-bit words.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (const int capability : fileAccessCapabilities) {
        // CAP_DAC_OVERRIDE is 1, so it selects word 0 and bit value 2.
        change(data[capability / 32], 1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Sets or clears the capabilities in the calling thread's effective set.
bool setEffective(bool raised) {
    // Raising is limited to permitted bits, since the kernel rejects an effective set that exceeds
    // them.
    return changeCapabilities([raised](__user_cap_data_struct& word, unsigned bit) {
        word.effective =
            raised ? (word.effective | (word.permitted & bit)) : (word.effective & ~bit);
    });
}

} // namespace

WithoutFileAccessOverride::WithoutFileAccessOverride() {
    if (::geteuid() != 0) {
        bound_ = true;
        return;
    }
    lowered_ = setEffective(false);
    bound_ = lowered_;
}

WithoutFileAccessOverride::~WithoutFileAccessOverride() {
    // Nothing is raised for another user or after a failed lowering.
    if (lowered_) {
        setEffective(true);
    }
}

bool dropFileAccessOverride() {
    if (::geteuid() != 0) {
        return true;
    }
    for (const int capability : fileAccessCapabilities) {
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
            return false;
        }
    }
    return changeCapabilities([](__user_cap_data_struct& word, unsigned bit) {
        word.effective &= ~bit;
        word.permitted &= ~bit;
        word.inheritable &= ~bit;
    });
}

} // namespace orrisweave::test_support
