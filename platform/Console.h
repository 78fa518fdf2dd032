// Text for a standard stream as its reader takes it. A Windows console shows what it is given in
// its own code page (936 on a Chinese Windows), so UTF-8 bytes there become mojibake: a console
// gets the text through its wide-character call, whatever its code page. A pipe or a file gets
// UTF-8 bytes, on every system, as scripts read them.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringDecoder>

#include <cstdio>
#include <memory>

// Where one standard stream goes. The system's (SystemStreamTarget) asks the system; tests hand
// in their own to see which way the text went.
class StreamTarget
{
public:
    virtual ~StreamTarget() = default;
    // A console that takes wide characters (Windows only; never a pipe, a file or a terminal).
    virtual bool isConsole() const = 0;
    // To a console: the text as it is.
    virtual bool writeWide(const QString &text) = 0;
    // Anywhere else: the bytes, UTF-8.
    virtual bool writeBytes(const QByteArray &bytes) = 0;
};

// stdout or stderr as the system has it.
std::unique_ptr<StreamTarget> SystemStreamTarget(FILE *stream);

// A write-only device for a QTextStream set to UTF-8: what is written goes to the target as wide
// text when it is a console, else as the bytes. A character cut between two writes is held until
// its rest comes.
class ConsoleOutput final : public QIODevice
{
public:
    explicit ConsoleOutput(std::unique_ptr<StreamTarget> target, QObject *parent = nullptr);
    ~ConsoleOutput() override;

    bool isSequential() const override { return true; }
    bool toConsole() const { return m_target->isConsole(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    std::unique_ptr<StreamTarget> m_target;
    QStringDecoder m_decoder{ QStringDecoder::Utf8 };
};

namespace Console {

// True when this program is the only one on its console: started on its own from Explorer
// (a double-click), so the console closes as soon as it ends. Always false off Windows.
bool OfItsOwn();

// Waits until a key is pressed on the program's console (nothing off Windows).
void WaitForKey();

} // namespace Console
