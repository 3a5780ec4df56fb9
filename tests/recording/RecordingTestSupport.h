#pragma once

// Shared by the recording tests: a folder that the calling thread may not write into even as
// root, a file-size limit that makes the next write fail as on a full disk, and a small file
// system that really fills up.

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rectest {

// Root writes into any folder; while this lives the calling thread has no such power, as an
// operator's program has none. Capabilities are per thread: the writes under test run on it.
class WithoutFileOverride {
public:
    WithoutFileOverride()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        active = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutFileOverride()
    {
        if (active)
            syscall(SYS_capset, &header, saved);
    }
    WithoutFileOverride(const WithoutFileOverride &) = delete;
    WithoutFileOverride &operator=(const WithoutFileOverride &) = delete;

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool active = false;
};

// A folder whose mode forbids new files.
inline bool MakeReadOnlyFolder(const QString &path)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), 0555) == 0;
}

// True when a new file can be made in `folder` by the calling thread.
inline bool CanCreateIn(const QString &folder)
{
    QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.remove();
    return true;
}

// Files of this process may not grow past `bytes` while this lives; a write past it fails
// with EFBIG, as one on a full disk fails with ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (active)
            setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    bool ok() const { return active; }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
    bool active = false;
};

// A tmpfs of `sizeKiB` mounted on `path` with a file of `usedKiB` in it, unmounted again when
// this goes. Mounting needs root (CI runs as root); without it ok() is false and says why.
class SmallTmpfs {
public:
    SmallTmpfs(const QString &path, int sizeKiB, int usedKiB) : where(QFile::encodeName(path))
    {
        const QByteArray options = "size=" + QByteArray::number(sizeKiB) + "k,mode=0777";
        if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            why = QStringLiteral("tmpfs cannot be mounted here: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted = true;
        QFile filler(path + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly) || filler.write(QByteArray(usedKiB * 1024, 'x')) != usedKiB * 1024)
            why = QStringLiteral("the filler does not fit");
    }
    ~SmallTmpfs()
    {
        if (mounted)
            ::umount2(where.constData(), MNT_DETACH);
    }
    bool ok() const { return mounted && why.isEmpty(); }
    QString reason() const { return why; }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

private:
    QByteArray where;
    QString why;
    bool mounted = false;
};

} // namespace rectest
