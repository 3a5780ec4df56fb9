#pragma once

// Rows appended to an open file so that a reader only ever finds whole rows. A row that the
// system takes only in part (disk full, file-size limit) is cut off again, back to where the
// file ended before it, so that no fragment of a row can pass for a reading. A file that is
// deleted (or whose folder is) while it is written is a failure too: its rows would go nowhere.
// Any descriptor can be written; only a regular file can be cut back.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <sys/types.h>

// The cause of a failed file operation (an errno value) as the operator reads it, in Russian:
// "на диске нет свободного места", "нет прав на запись" ...
QString FileErrorCause(int error);

class WholeRowWriter {
public:
    // The system's write(2); a test puts a failing one in its place.
    using WriteCall = std::function<ssize_t(int fd, const void *data, std::size_t size)>;

    // Writes to `fd`, which stays the caller's: it is never closed here.
    explicit WholeRowWriter(int fd = -1, WriteCall write = {});

    // The row whole, or nothing of it. False on failure: Error() says why and the file ends
    // where it ended before the row, unless FragmentLeft() says that even the cut failed.
    bool Append(const QByteArray &row);

    int Descriptor() const { return Fd; }
    // errno of the last failure, 0 when the last row went whole.
    int Error() const { return FError; }
    // The failed row reached the file in part and is still there (not a regular file, or the
    // cut back failed too).
    bool FragmentLeft() const { return FFragmentLeft; }
    // The failed row reached the file in part and was cut off again.
    bool RowCutBack() const { return CutBack; }
    // What the file holds after the last failure, for the message: whether its last line is a
    // whole row, in Russian. Empty for a file that is gone, and for a pipe or terminal that the
    // failed row left nothing in.
    QString AfterFailure() const;

    // The file's path when `fd` is a regular file, else empty.
    static QString RegularFilePath(int fd);

private:
    bool Fail(int cause, off_t before, std::size_t written);

    int Fd = -1;
    WriteCall Write;
    int FError = 0;
    bool FFragmentLeft = false;
    bool CutBack = false;
    bool Gone = false;
    bool Regular = false;
    bool Appending = false;
};
