#include "Console.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

class SystemTarget final : public StreamTarget
{
public:
    explicit SystemTarget(FILE *stream) : m_stream(stream)
    {
#ifdef Q_OS_WIN
        m_handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        // Only a console answers this; a pipe, a file or NUL does not.
        m_console = m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE
            && GetConsoleMode(m_handle, &mode) != 0;
#endif
    }

    bool isConsole() const override
    {
        return m_console;
    }

    bool writeWide(const QString &text) override
    {
#ifdef Q_OS_WIN
        // What went through the C library before must come first.
        std::fflush(m_stream);
        const wchar_t *p = reinterpret_cast<const wchar_t *>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            // Older consoles refuse very long writes: a few thousand characters at a time.
            const DWORD chunk = DWORD(qMin<qsizetype>(left, 8192));
            DWORD written = 0;
            if (!WriteConsoleW(m_handle, p, chunk, &written, nullptr) || written == 0)
                return false;
            p += written;
            left -= written;
        }
        return true;
#else
        Q_UNUSED(text);
        return false;
#endif
    }

    bool writeBytes(const QByteArray &bytes) override
    {
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream)
            != size_t(bytes.size()))
            return false;
        return std::fflush(m_stream) == 0;
    }

private:
    FILE *m_stream;
    bool m_console = false;
#ifdef Q_OS_WIN
    HANDLE m_handle = nullptr;
#endif
};

} // namespace

std::unique_ptr<StreamTarget> SystemStreamTarget(FILE *stream)
{
    return std::make_unique<SystemTarget>(stream);
}

ConsoleOutput::ConsoleOutput(std::unique_ptr<StreamTarget> target, QObject *parent)
    : QIODevice(parent), m_target(std::move(target))
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

ConsoleOutput::~ConsoleOutput() = default;

qint64 ConsoleOutput::writeData(const char *data, qint64 len)
{
    if (!m_target->isConsole())
        return m_target->writeBytes(QByteArray(data, len)) ? len : -1;
    // The decoder keeps the start of a character cut off at the end for the next write.
    const QString text = m_decoder.decode(QByteArrayView(data, len));
    if (!text.isEmpty() && !m_target->writeWide(text))
        return -1;
    return len;
}

namespace Console {

bool OfItsOwn()
{
#ifdef Q_OS_WIN
    // A console opened for cmd or PowerShell holds that shell too; Explorer's holds only us.
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1;
#else
    return false;
#endif
}

void WaitForKey()
{
#ifdef Q_OS_WIN
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode))
        return;
    FlushConsoleInputBuffer(in);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputW(in, &record, 1, &read) || read == 0)
            return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
    }
#endif
}

} // namespace Console
