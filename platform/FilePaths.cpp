/*
 * Checks a user-given path and then opens, writes or appends to it, so that only a regular file,
 * or a new one in an existing folder, is touched. Check sorts the path into a Fault. FaultText and
 * ErrorText turn a Fault or an errno into text. OpenAppend and WriteWhole repeat the check around
 * their open or move. AppendWhole writes a row whole or takes it back, and Detached tells whether
 * an open file is still what its path reaches. On Unix the work goes straight through stat, open
 * and write; elsewhere it goes through Qt's file classes.
 */
#include "FilePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FilePaths {

namespace {

#ifdef Q_OS_UNIX
// Only a regular file gives None; any kind not tested here falls to NotRegular.
Fault KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return Fault::None;
    if (S_ISDIR(mode))
        return Fault::Folder;
    if (S_ISFIFO(mode))
        return Fault::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Fault::Device;
    if (S_ISSOCK(mode))
        return Fault::Socket;
    return Fault::NotRegular;
}

bool IsFolder(const QByteArray &path)
{
    struct stat st
    {
    };
    // A failed stat counts as no folder.
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
#else
// Windows opens these names as devices in every folder, with any extension ("nul.txt", "COM3").
bool IsDeviceName(const QString &path)
{
    // The whole base name must match, with an optional extension: "COM3" and "nul.txt" match,
    // "COM10" and "console" do not.
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    // Trimmed, so a name with spaces around it is still caught.
    const QString name = QFileInfo(path).fileName().trimmed();
    return path.startsWith(QLatin1String("\\\\.\\")) || path.startsWith(QLatin1String("//./"))
        || device.match(name).hasMatch();
}
#endif

} // namespace

Fault Check(const QString &path)
{
    if (path.isEmpty())
        return Fault::MissingFolder;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // stat follows symbolic links, so a link is judged by what it points at.
    if (::stat(native.constData(), &st) == 0)
        return KindOf(st.st_mode);
    const int error = errno;
    // Some part of the path is not a folder, so the file's folder cannot exist.
    if (error == ENOTDIR)
        return Fault::MissingFolder;
    if (error != ENOENT)
        return Fault::None; // not ours to tell: the open says why
    // The file is missing and may be made only in an existing folder: /tmp/new.csv gives None,
    // /nope/new.csv gives MissingFolder.
    return IsFolder(QFile::encodeName(QFileInfo(path).absolutePath())) ? Fault::None
                                                                       : Fault::MissingFolder;
#else
    if (IsDeviceName(path))
        return Fault::Device;
    const QFileInfo info(path);
    if (info.exists())
        return info.isDir() ? Fault::Folder : info.isFile() ? Fault::None : Fault::NotRegular;
    // A missing file is taken when its folder exists.
    return QFileInfo(info.absolutePath()).isDir() ? Fault::None : Fault::MissingFolder;
#endif
}

QString FaultText(Fault fault)
{
    switch (fault) {
    case Fault::None:
        break;
    case Fault::MissingFolder:
        return QStringLiteral("所在的文件夹不存在");
    case Fault::Folder:
        return QStringLiteral("是文件夹, 不是文件");
    case Fault::Fifo:
        return QStringLiteral("是命名管道 (FIFO), 不是普通文件");
    case Fault::Device:
        return QStringLiteral("是设备, 不是普通文件");
    case Fault::Socket:
        return QStringLiteral("是套接字 (socket), 不是普通文件");
    case Fault::NotRegular:
        return QStringLiteral("不是普通文件");
    }
    // None, and any value outside the enum, gives an empty text.
    return QString();
}

QString Refusal(const QString &path)
{
    return FaultText(Check(path));
}

bool OpenAppend(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *error)
{
    // Closing first lets the same QFile be reopened on another path.
    if (file.isOpen())
        file.close();
    const Fault fault = Check(path);
    if (fault != Fault::None) {
        *error = FaultText(fault);
        return false;
    }
#ifdef Q_OS_UNIX
    // Between the check and here the name may have come to stand for a FIFO or a device: the
    // open must not wait for a FIFO's reader, nor be a terminal's controlling open.
    const int access = mode.testFlag(QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          access | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = ErrorText(errno);
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // fstat runs again to name the kind in the message; if it fails, the fault is NotRegular.
        const Fault opened = ::fstat(fd, &st) == 0 ? KindOf(st.st_mode) : Fault::NotRegular;
        ::close(fd);
        *error = FaultText(opened);
        return false;
    }
    // Writes to a regular file never wait for room; the flag would only surprise later readers.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // AutoCloseHandle gives the descriptor to QFile; when that open fails, it is still ours to
    // close.
    if (!file.open(fd, mode | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
#else
    file.setFileName(path);
    if (!file.open(mode | QIODevice::Append)) {
        *error = file.errorString();
        return false;
    }
    return true;
#endif
}

bool WriteWhole(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode,
                QString *error)
{
    QString ignored;
    // A null error pointer is allowed; the reason then goes to a local and is dropped.
    QString &why = error ? *error : ignored;
    if (const Fault fault = Check(path); fault != Fault::None) {
        why = FaultText(fault);
        return false;
    }
    // The file written first is a new one of our own: its open cannot wait for anybody.
    QSaveFile file(path);
    // Only Text is taken from mode; the file is always opened write-only.
    if (!file.open(QIODevice::WriteOnly | (mode & QIODevice::Text))
        || file.write(bytes) != bytes.size()) {
        why = file.errorString();
        return false;
    }
    // The commit renames over whatever the name stands for by now, so it is checked once more;
    // cancelWriting drops the written copy and leaves the name alone.
    if (const Fault fault = Check(path); fault != Fault::None) {
        file.cancelWriting();
        why = FaultText(fault);
        return false;
    }
    if (!file.commit()) {
        why = file.errorString();
        return false;
    }
    return true;
}

QString ErrorText(int errnum)
{
    // Codes listed here get the programs' own text with the system's strerror words in
    // parentheses; any other code gets only the system's words.
    QString ours;
    switch (errnum) {
    case ENOSPC:
        ours = QStringLiteral("磁盘已满");
        break;
#ifdef EDQUOT
    case EDQUOT:
        ours = QStringLiteral("超出磁盘配额");
        break;
#endif
    case EFBIG:
        ours = QStringLiteral("文件超过允许的大小");
        break;
    case EROFS:
        ours = QStringLiteral("文件系统是只读的");
        break;
    case EIO:
        ours = QStringLiteral("读写设备出错");
        break;
    case EACCES:
    case EPERM:
        ours = QStringLiteral("没有访问权限");
        break;
    case ENOENT:
        ours = QStringLiteral("文件或文件夹不存在");
        break;
    default:
        break;
    }
    const QString system = QString::fromLocal8Bit(std::strerror(errnum));
    return ours.isEmpty() ? system : QStringLiteral("%1 (%2)").arg(ours, system);
}

bool AppendWhole(QFile &file, const QByteArray &bytes, QString *error, WriteCall write)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    struct stat st
    {
    };
    // With no handle the error is EBADF, else fstat's errno.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *error = ErrorText(fd < 0 ? EBADF : errno);
        return false;
    }
    // The size before writing is where the file is cut back to on failure.
    const off_t before = st.st_size;
    const char *data = bytes.constData();
    const qint64 size = bytes.size();
    qint64 done = 0;
    int why = 0;
    while (done < size) {
        const qint64 n = write ? write(fd, data + done, size - done)
                               : qint64(::write(fd, data + done, size_t(size - done)));
        if (n < 0 && errno == EINTR)
            continue; // Ctrl-C lands here without SA_RESTART; the row is still to be written
        if (n <= 0) {
            // A write that returns 0 made no progress; it is reported as a full disk so that the
            // loop cannot spin.
            why = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // A 40-byte row written as 30, then -1 with ENOSPC: done is 30, so the file is cut back to
    // before and the text says the disk is full. If the cut fails, its own errno is reported
    // instead.
    if (done == size)
        return true;
    // Half a row would run into the next one: the file is cut back to where the row began.
    if (done > 0 && ::ftruncate(fd, before) != 0)
        why = errno;
    *error = ErrorText(why);
    return false;
#else
    Q_UNUSED(write);
    // The size before the write is kept so that a failed write or flush can be cut back to it.
    const qint64 before = file.size();
    if (file.write(bytes) == bytes.size() && file.flush())
        return true;
    *error = file.errorString();
    file.resize(before);
    return false;
#endif
}

QString Detached(const QFile &file, const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    struct stat open
    {
    };
    // Without a handle or its status nothing can be told, so empty.
    if (fd < 0 || ::fstat(fd, &open) != 0)
        return QString();
    struct stat named
    {
    };
    // No links left means the open file was removed; a different device or inode at the path means
    // the name now reaches another file.
    if (open.st_nlink == 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0
        || named.st_dev != open.st_dev || named.st_ino != open.st_ino)
        return QStringLiteral("文件或其所在的文件夹已被删除或移走");
    return QString();
#else
    // Windows lets neither an open file nor its folder be removed.
    Q_UNUSED(file);
    Q_UNUSED(path);
    return QString();
#endif
}

} // namespace FilePaths
