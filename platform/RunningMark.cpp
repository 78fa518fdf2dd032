#include "RunningMark.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace RunningMark {

#ifdef Q_OS_WIN
namespace {
HANDLE Create(const char *name)
{
    const std::wstring wide = QString::fromLatin1(name).toStdWString();
    // Not owned: other copies of the programs open the same mutex and hold it as well; the
    // installer only asks whether it exists. ERROR_ALREADY_EXISTS is such a copy, and fine.
    return CreateMutexW(nullptr, FALSE, wide.c_str());
}

bool Exists(const char *name)
{
    const std::wstring wide = QString::fromLatin1(name).toStdWString();
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    if (h != nullptr) {
        CloseHandle(h);
        return true;
    }
    // Made by a program of another user: it exists, only we may not open it.
    return GetLastError() == ERROR_ACCESS_DENIED;
}
} // namespace
#endif

Holder::Holder()
{
#ifdef Q_OS_WIN
    // Global\ can be refused (another user's mutex of that name, a locked-down session).
    if (HANDLE h = Create(GlobalName)) {
        m_handle = h;
        m_name = QString::fromLatin1(GlobalName);
    } else if (HANDLE local = Create(LocalName)) {
        m_handle = local;
        m_name = QString::fromLatin1(LocalName);
    }
#endif
}

Holder::~Holder()
{
#ifdef Q_OS_WIN
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
#endif
}

bool HeldByAnyone()
{
#ifdef Q_OS_WIN
    return Exists(GlobalName) || Exists(LocalName);
#else
    return false;
#endif
}

} // namespace RunningMark
