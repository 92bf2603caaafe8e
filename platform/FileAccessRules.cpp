#include "platform/FileAccessRules.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX) && !defined(STELVAR_PLATFORM_FALLBACK) && __has_include(<linux/landlock.h>)

#include <linux/landlock.h>
#include <sys/syscall.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace {

// The system's headers may predate the kernel: the rights and fields of
// later versions are spelled out here, as the kernel defines them.
const std::uint64_t truncateRight = 1ULL << 14;    // version 3
const std::uint64_t ioctlDeviceRight = 1ULL << 15; // version 5
const std::uint64_t bindTcpRight = 1ULL << 0;      // version 4
const std::uint64_t connectTcpRight = 1ULL << 1;   // version 4
const std::uint64_t abstractSocketScope = 1ULL << 0; // version 6
const std::uint64_t signalScope = 1ULL << 1;         // version 6

struct RulesetAttributes
{
    std::uint64_t handledFileAccess = 0;
    std::uint64_t handledNetworkAccess = 0;
    std::uint64_t scoped = 0;
};

std::uint64_t fileRightsOf(int version)
{
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (version >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3)
        rights |= truncateRight;
    if (version >= 5)
        rights |= ioctlDeviceRight;
    return rights;
}

RulesetAttributes attributesOf(int version)
{
    RulesetAttributes attributes;
    attributes.handledFileAccess = fileRightsOf(version);
    if (version >= 4)
        attributes.handledNetworkAccess = bindTcpRight | connectTcpRight;
    if (version >= 6)
        attributes.scoped = abstractSocketScope | signalScope;
    return attributes;
}

} // namespace

namespace FileAccessRules {

int kernelVersion()
{
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version < 0 ? 0 : int(version);
}

bool closeFileSystem()
{
    const int version = kernelVersion();
    if (version == 0)
        return false;
    const RulesetAttributes attributes = attributesOf(version);
    // Older kernels know only the first field, and accept the others as zeros.
    // No rule is added: every right handled is refused everywhere.
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return false;
    const bool confined = syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    close(ruleset);
    return confined;
}

} // namespace FileAccessRules

#else

namespace FileAccessRules {

int kernelVersion()
{
    return 0;
}

bool closeFileSystem()
{
    return false;
}

} // namespace FileAccessRules

#endif
