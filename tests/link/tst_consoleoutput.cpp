// How kx20ctl's text reaches its reader: a console gets it whole as wide characters (so a Chinese
// console at code page 936 shows the characters, not their UTF-8 bytes), a pipe or a file gets
// UTF-8 bytes. The choice is seen through a fake target on every system; under wine also on a
// real console, read back from the console's own screen buffer.
#include "Console.h"

#include <QTemporaryFile>
#include <QTextStream>
#include <QtTest>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
class RecordingTarget final : public StreamTarget
{
public:
    explicit RecordingTarget(bool console) : m_console(console) { }
    bool isConsole() const override { return m_console; }
    bool writeWide(const QString &text) override
    {
        wide += text;
        ++wideWrites;
        return !failing;
    }
    bool writeBytes(const QByteArray &b) override
    {
        bytes += b;
        return !failing;
    }

    bool m_console;
    bool failing = false;
    QString wide;
    int wideWrites = 0;
    QByteArray bytes;
};

const QString Label = QStringLiteral("通道1温度: 23.5 ℃\n查找结束: 找到 1 个模块。\n");
} // namespace

class TestConsoleOutput : public QObject
{
    Q_OBJECT
private slots:
    void consoleOrPipe_data();
    void consoleOrPipe();
    void characterCutBetweenWrites();
    void failedWriteIsReported();
    void fileGetsUtf8();
    void realConsoleShowsTheCharacters();
};

void TestConsoleOutput::consoleOrPipe_data()
{
    QTest::addColumn<bool>("console");
    QTest::newRow("console: wide characters") << true;
    QTest::newRow("pipe or file: UTF-8 bytes") << false;
}

void TestConsoleOutput::consoleOrPipe()
{
    QFETCH(bool, console);
    auto target = std::make_unique<RecordingTarget>(console);
    RecordingTarget &seen = *target;
    ConsoleOutput device(std::move(target));
    QCOMPARE(device.toConsole(), console);
    {
        QTextStream out(&device);
        out.setEncoding(QStringConverter::Utf8);
        out << Label;
        out << 42 << Qt::endl;
    }
    const QString expected = Label + QStringLiteral("42\n");
    if (console) {
        QCOMPARE(seen.wide, expected);
        QVERIFY(seen.bytes.isEmpty());
    } else {
        QCOMPARE(seen.bytes, expected.toUtf8());
        QVERIFY(seen.wide.isEmpty());
    }
}

void TestConsoleOutput::characterCutBetweenWrites()
{
    // A character's UTF-8 bytes split over two writes: a console gets the character once, whole,
    // never a replacement character for each half.
    auto target = std::make_unique<RecordingTarget>(true);
    RecordingTarget &seen = *target;
    ConsoleOutput device(std::move(target));
    const QByteArray utf8 = QStringLiteral("温度℃").toUtf8();
    for (int cut = 1; cut < utf8.size(); ++cut) {
        seen.wide.clear();
        QCOMPARE(device.write(utf8.left(cut)), qint64(cut));
        QCOMPARE(device.write(utf8.mid(cut)), qint64(utf8.size() - cut));
        QCOMPARE(seen.wide, QStringLiteral("温度℃"));
    }
}

void TestConsoleOutput::failedWriteIsReported()
{
    for (bool console : { true, false }) {
        auto target = std::make_unique<RecordingTarget>(console);
        target->failing = true;
        ConsoleOutput device(std::move(target));
        QCOMPARE(device.write("abc"), qint64(-1));
    }
}

void TestConsoleOutput::fileGetsUtf8()
{
    // The system's own target on a file: never a console, the bytes as they were.
    QTemporaryFile file;
    QVERIFY(file.open());
    FILE *stream = std::fopen(QFile::encodeName(file.fileName()).constData(), "wb");
    QVERIFY(stream);
    {
        ConsoleOutput device(SystemStreamTarget(stream));
        QVERIFY(!device.toConsole());
        QTextStream out(&device);
        out.setEncoding(QStringConverter::Utf8);
        out << Label;
    }
    std::fclose(stream);
    QFile back(file.fileName());
    QVERIFY(back.open(QIODevice::ReadOnly));
    QByteArray text = back.readAll();
#ifdef Q_OS_WIN
    // The C library's text mode makes a console program's line ends CRLF in a file, as always.
    text.replace("\r\n", "\n");
#endif
    QCOMPARE(text, Label.toUtf8());
}

void TestConsoleOutput::realConsoleShowsTheCharacters()
{
#ifndef Q_OS_WIN
    QSKIP("a console of wide characters is Windows'");
#else
    const auto openScreen = [] {
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    // The console the test was started with, or one of its own (run from a pipe: none).
    HANDLE screen = openScreen();
    CONSOLE_SCREEN_BUFFER_INFO probe{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &probe)) {
        if (screen != INVALID_HANDLE_VALUE)
            CloseHandle(screen);
        FreeConsole();
        if (!AllocConsole())
            QSKIP("no console can be made here");
        screen = openScreen();
    }
    QVERIFY(screen != INVALID_HANDLE_VALUE);
    // A Chinese Windows console: code page 936, which takes no UTF-8.
    SetConsoleOutputCP(936);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // wine's console made without a display has no screen to read back (the Windows stage runs
    // with one).
    if (!GetConsoleScreenBufferInfo(screen, &info))
        QSKIP("this console has no screen buffer to read back");
    const COORD start{ 0, SHORT(info.dwCursorPosition.Y + 1) };
    SetConsoleCursorPosition(screen, start);

    // The program's standard output is the console for this while.
    const HANDLE before = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, screen);
    {
        ConsoleOutput device(SystemStreamTarget(stdout));
        SetStdHandle(STD_OUTPUT_HANDLE, before);
        QVERIFY(device.toConsole());
        QTextStream out(&device);
        out.setEncoding(QStringConverter::Utf8);
        out << QStringLiteral("通道1温度: 23.5 ℃") << Qt::flush;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, before);

    const QString expected = QStringLiteral("通道1温度: 23.5 ℃");
    wchar_t cells[64] = {};
    DWORD read = 0;
    QVERIFY(ReadConsoleOutputCharacterW(screen, cells, 64, start, &read));
    // A wide character may fill two cells of the screen buffer: blanks and a character read
    // twice in a row are the console's, not the text's (the text has no double letters).
    const auto squeezed = [](const QString &text) {
        QString out;
        for (QChar c : text) {
            if (c != QLatin1Char(' ') && (out.isEmpty() || out.back() != c))
                out += c;
        }
        return out;
    };
    const QString shown = QString::fromWCharArray(cells, int(read));
    QVERIFY2(squeezed(shown).startsWith(squeezed(expected)), qPrintable(shown));
    CloseHandle(screen);
#endif
}

QTEST_GUILESS_MAIN(TestConsoleOutput)
#include "tst_consoleoutput.moc"
