#include "platform/FileAccessRules.h"

#include <QFile>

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

const std::uint64_t readFile = LANDLOCK_ACCESS_FS_READ_FILE;
const std::uint64_t writeInFolder = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE
        | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE | truncateRight;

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

bool allow(int ruleset, const QString &path, std::uint64_t rights)
{
    // A path that is not there gets no rule: it stays closed if it appears.
    const int target = open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (target < 0)
        return true;
    landlock_path_beneath_attr rule = {};
    rule.allowed_access = rights;
    rule.parent_fd = target;
    const bool added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    close(target);
    return added;
}

bool addRules(int ruleset, int version, const QStringList &readableFiles,
              const QStringList &writableFolders)
{
    for (const QString &file : readableFiles) {
        if (!allow(ruleset, file, readFile))
            return false;
    }
    for (const QString &folder : writableFolders) {
        if (!allow(ruleset, folder, writeInFolder & fileRightsOf(version)))
            return false;
    }
    return true;
}

} // namespace

namespace FileAccessRules {

int kernelVersion()
{
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return version < 0 ? 0 : int(version);
}

bool confine(const QStringList &readableFiles, const QStringList &writableFolders)
{
    const int version = kernelVersion();
    if (version == 0)
        return false;
    const RulesetAttributes attributes = attributesOf(version);
    // Older kernels know only the first field, and accept the others as zeros.
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return false;
    const bool confined = addRules(ruleset, version, readableFiles, writableFolders)
            && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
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

bool confine(const QStringList &, const QStringList &)
{
    return false;
}

} // namespace FileAccessRules

#endif
