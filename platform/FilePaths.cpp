#include "FilePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace FilePaths {

namespace {

#ifdef Q_OS_UNIX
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
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
#else
// Windows opens these names as devices in every folder, with any extension ("nul.txt", "COM3").
bool IsDeviceName(const QString &path)
{
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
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
    if (::stat(native.constData(), &st) == 0)
        return KindOf(st.st_mode);
    const int error = errno;
    if (error == ENOTDIR)
        return Fault::MissingFolder;
    if (error != ENOENT)
        return Fault::None; // not ours to tell: the open says why
    return IsFolder(QFile::encodeName(QFileInfo(path).absolutePath())) ? Fault::None
                                                                       : Fault::MissingFolder;
#else
    if (IsDeviceName(path))
        return Fault::Device;
    const QFileInfo info(path);
    if (info.exists())
        return info.isDir() ? Fault::Folder : info.isFile() ? Fault::None : Fault::NotRegular;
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
    return QString();
}

QString Refusal(const QString &path)
{
    return FaultText(Check(path));
}

bool OpenAppend(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *error)
{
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
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const Fault opened = ::fstat(fd, &st) == 0 ? KindOf(st.st_mode) : Fault::NotRegular;
        ::close(fd);
        *error = FaultText(opened);
        return false;
    }
    // Writes to a regular file never wait for room; the flag would only surprise later readers.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
    QString &why = error ? *error : ignored;
    if (const Fault fault = Check(path); fault != Fault::None) {
        why = FaultText(fault);
        return false;
    }
    // The file written first is a new one of our own: its open cannot wait for anybody.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | (mode & QIODevice::Text))
        || file.write(bytes) != bytes.size()) {
        why = file.errorString();
        return false;
    }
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

QString Detached(const QFile &file, const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    struct stat open
    {
    };
    if (fd < 0 || ::fstat(fd, &open) != 0)
        return QString();
    struct stat named
    {
    };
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
