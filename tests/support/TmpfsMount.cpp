/*
 * Mounts a tmpfs over a temporary folder; a refused mount is kept as a reason, not thrown, so
 * callers check the state first.
 */
#include "TmpfsMount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvanta::test {

TTmpfsMount::TTmpfsMount(std::size_t sizeBytes, bool readOnly)
{
    if (::geteuid() != 0) {
        reason_ = "needs root to mount a tmpfs";
        return;
    }
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0777";
    if (::mount("tmpfs", folder_.Path().c_str(), "tmpfs", readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL,
                options.c_str()) != 0) {
        reason_ = std::string("mount of a tmpfs refused: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TTmpfsMount::~TTmpfsMount()
{
    // A lazy detach succeeds even while files are open, and runs before folder_ is destroyed and
    // removes the mount point.
    if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
}

bool TTmpfsMount::Remount(bool readOnly)
{
    // No options are passed, so the size limit stays as mounted.
    const unsigned long flags = MS_REMOUNT | (readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL);
    return ::mount("tmpfs", folder_.Path().c_str(), "tmpfs", flags, nullptr) == 0;
}

}  // namespace korvanta::test
