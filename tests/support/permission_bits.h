// Root passes every read-only file and folder, so a test of what read-only
// paths do would mean nothing where CI runs it, as root. While a
// PermissionBitsApply lives, the calling thread gives up the powers that
// override file permissions (and threads it starts meanwhile inherit that):
// root then meets permission bits as the owner of the files does. Threads
// started before keep their powers; the local update service's, for one.
//
// Linux only; for anyone but root it changes nothing.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

class PermissionBitsApply {
public:
    PermissionBitsApply() {
        if (geteuid() != 0) return;
        if (!readCapabilities(saved_)) {
            applies_ = false;
            return;
        }
        Capabilities reduced;
        for (int i = 0; i < kWords; ++i) reduced.data[i] = saved_.data[i];
        for (int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced.data[CAP_TO_INDEX(power)].effective &= ~CAP_TO_MASK(power);
        applies_ = writeCapabilities(reduced);
        restore_ = applies_;
    }

    ~PermissionBitsApply() {
        if (restore_) writeCapabilities(saved_);
    }

    PermissionBitsApply(const PermissionBitsApply&) = delete;
    PermissionBitsApply& operator=(const PermissionBitsApply&) = delete;

    // False when root's powers could not be given up: the test would prove
    // nothing.
    bool applies() const { return applies_; }

private:
    static constexpr int kWords = _LINUX_CAPABILITY_U32S_3;
    struct Capabilities {
        __user_cap_data_struct data[kWords] = {};
    };

    static bool readCapabilities(Capabilities& into) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capget, &header, into.data) == 0;
    }

    static bool writeCapabilities(const Capabilities& from) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capset, &header, from.data) == 0;
    }

    Capabilities saved_;
    bool applies_ = true;
    bool restore_ = false;
};
