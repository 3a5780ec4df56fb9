/*
 * Writes each row with repeated write calls until all of it is taken. On failure it records the
 * errno and tries to remove a partial row by truncating a regular file back to the size or offset
 * noted before the row. The flags are reset at the start of each Append, set by Fail, and read by
 * AfterFailure to word what the file now holds. FileErrorCause words an errno for the operator.
 */
#include "WholeRowWriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString FileErrorCause(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("на диске нет свободного места");
    case EDQUOT:
        return QStringLiteral("исчерпана дисковая квота");
    case EFBIG:
        return QStringLiteral("файл достиг предельного размера");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись");
    case ENOENT:
        return QStringLiteral("папка не найдена или удалена");
    case ENOTDIR:
        return QStringLiteral("на месте папки — файл");
    case EROFS:
        return QStringLiteral("файловая система доступна только для чтения");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода диска");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EPIPE:
        return QStringLiteral("принимающая программа закрыла канал");
    default:
        break;
    }
    // Codes not listed fall back to the number together with the system's own text from strerror.
    return QStringLiteral("системная ошибка %1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
}

WholeRowWriter::WholeRowWriter(int descriptor, WriteCall call) : Fd(descriptor), Write(std::move(call))
{
    if (!Write)
        Write = [](int to, const void *data, std::size_t size) { return ::write(to, data, size); };
}

bool WholeRowWriter::Append(const QByteArray &row)
{
    // Every flag is reset so that Error, FragmentLeft and AfterFailure describe only this row.
    FError = 0;
    FFragmentLeft = false;
    CutBack = false;
    Gone = false;
    Regular = false;
    struct stat status {};
    // If fstat fails, nothing of the row has been written, so there is no cut to attempt.
    if (::fstat(Fd, &status) != 0)
        return Fail(errno, -1, 0);
    Regular = S_ISREG(status.st_mode);
    off_t before = -1;
    if (Regular) {
        // Rows written into a file that nobody can reach any more are lost as surely as unwritten ones.
        if (status.st_nlink == 0) {
            Gone = true;
            return Fail(ENOENT, -1, 0);
        }
        const int flags = ::fcntl(Fd, F_GETFL);
        Appending = flags >= 0 && (flags & O_APPEND) != 0;
        // With O_APPEND each write lands at the end, so the size from fstat is where the row
        // starts; otherwise the current offset is. An lseek failure leaves -1, which later rules
        // out a cut.
        before = Appending ? status.st_size : ::lseek(Fd, 0, SEEK_CUR);
    }
    const char *data = row.constData();
    const std::size_t size = std::size_t(row.size());
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = Write(Fd, data + written, size - written);
        if (n < 0) {
            // A write interrupted by a signal is simply asked again.
            if (errno == EINTR)
                continue;
            return Fail(errno, before, written);
        }
        // A write that takes nothing and names no cause would be asked again for ever.
        if (n == 0)
            return Fail(EIO, before, written);
        written += std::size_t(n);
    }
    return true;
}

bool WholeRowWriter::Fail(int cause, off_t before, std::size_t written)
{
    FError = cause;
    // Nothing reached the file, so there is nothing to cut and neither flag is set.
    if (written == 0)
        return false;
    // Example: a file of size 1000 takes 40 bytes of a 64-byte row and is truncated back to 1000.
    // A non-appending descriptor is also seeked back so the next row starts there; the row counts
    // as cut back only when both the truncation and the seek succeed.
    if (before >= 0 && ::ftruncate(Fd, before) == 0 && (Appending || ::lseek(Fd, before, SEEK_SET) == before))
        CutBack = true;
    else
        FFragmentLeft = true;
    return false;
}

QString WholeRowWriter::AfterFailure() const
{
    // A deleted file gets no sentence, since its rows are lost however the last one ended.
    if (FError == 0 || Gone)
        return {};
    if (FFragmentLeft)
        return Regular ? QStringLiteral("Последняя строка файла может быть неполной!")
                       : QStringLiteral("Последняя выведенная строка неполная!");
    if (CutBack)
        return QStringLiteral("Неполная строка удалена: файл кончается последней целой строкой.");
    // When nothing of the failed row was written, a regular file still ends with a whole row, and
    // a pipe or terminal needs no note.
    return Regular ? QStringLiteral("Файл кончается последней целой строкой.") : QString();
}

QString WholeRowWriter::RegularFilePath(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    // The path comes from the /proc/self/fd link. readlink adds no terminator, and a result that
    // fills the buffer may be cut short, so only a shorter result is accepted.
    return n > 0 && std::size_t(n) < sizeof target ? QFile::decodeName(QByteArray(target, qsizetype(n))) : QString();
}
