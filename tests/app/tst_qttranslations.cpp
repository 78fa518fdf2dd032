// Qt's own texts in Chinese: the catalogue the program loads at start turns the OK of its message
// boxes and the standard context menus of its fields into Chinese.

#include "QtTranslations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

class tst_QtTranslations : public QObject
{
    Q_OBJECT

private:
    QTranslator m_qtTexts;

    // The action texts of a standard context menu, without separators and shortcuts.
    static QStringList menuTexts(QMenu *menu)
    {
        QStringList texts;
        const auto actions = menu->actions();
        for (const QAction *a : actions) {
            if (!a->isSeparator())
                texts << a->text().section(QLatin1Char('\t'), 0, 0);
        }
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QtTranslations::load(m_qtTexts),
                 qPrintable(QStringLiteral("qtbase_zh_CN.qm not in ")
                            + QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QVERIFY(QCoreApplication::installTranslator(&m_qtTexts));
    }

    // The Windows programs carry the catalogue in translations/ beside them, and their Qt's own
    // folder has none: that folder is searched after Qt's.
    void searchesBesideTheProgram()
    {
        const QStringList folders = QtTranslations::folders();
        QCOMPARE(folders.size(), 2);
        QCOMPARE(folders.first(), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        QCOMPARE(folders.last(), QCoreApplication::applicationDirPath() + "/translations");
    }

    // Which folder the catalogue is taken from: the first that holds it, none when none does.
    void loadsFromTheFirstFolderHoldingIt_data()
    {
        QTest::addColumn<QStringList>("folders"); // "empty", "copy" or "other copy"
        QTest::addColumn<QString>("loadedFrom"); // empty: nothing loaded
        QTest::newRow("only the second holds it") << QStringList{ "empty", "copy" } << "copy";
        QTest::newRow("the first of two") << QStringList{ "copy", "other copy" } << "copy";
        QTest::newRow("neither") << QStringList{ "empty", "empty" } << QString();
        QTest::newRow("no folder") << QStringList{} << QString();
    }

    void loadsFromTheFirstFolderHoldingIt()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, loadedFrom);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QDir root(scratch.path());
        for (const char *name : { "empty", "copy", "other copy" })
            QVERIFY(root.mkpath(QString::fromLatin1(name)));
        for (const char *name : { "copy", "other copy" }) {
            QVERIFY(QFile::copy(m_qtTexts.filePath(),
                                root.filePath(QString::fromLatin1(name) + "/qtbase_zh_CN.qm")));
        }
        QStringList paths;
        for (const QString &f : folders)
            paths << root.filePath(f);

        QTranslator translator;
        QCOMPARE(QtTranslations::loadFrom(translator, paths), !loadedFrom.isEmpty());
        if (!loadedFrom.isEmpty()) {
            QCOMPARE(QFileInfo(translator.filePath()).absolutePath(), root.filePath(loadedFrom));
            QCOMPARE(translator.translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
        }
    }

    // The box the real message sink builds (OK only), and the buttons of the file dialog.
    void messageBoxButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("OK") << int(QMessageBox::Ok) << QStringLiteral("确定");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringLiteral("取消");
        QTest::newRow("Save") << int(QMessageBox::Save) << QStringLiteral("保存");
    }

    void messageBoxButtons()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        // Constructed as DialogMessageSink constructs it, never shown.
        QMessageBox box(QMessageBox::Information, QStringLiteral("KX20"), QStringLiteral("x"),
                        QMessageBox::StandardButton(button));
        QAbstractButton *b = box.button(QMessageBox::StandardButton(button));
        QVERIFY(b);
        QCOMPARE(b->text().remove(QLatin1Char('&')), text);
    }

    // The right-click menus of the window's entry fields and of a text area.
    void standardContextMenus()
    {
        QLineEdit line;
        QPlainTextEdit area;
        const std::unique_ptr<QMenu> lineMenu(line.createStandardContextMenu());
        const std::unique_ptr<QMenu> areaMenu(area.createStandardContextMenu());
        for (QMenu *menu : { lineMenu.get(), areaMenu.get() }) {
            const QStringList texts = menuTexts(menu);
            QVERIFY(!texts.isEmpty());
            for (const QString &t : texts) {
                // Every entry carries Chinese; none is left as Qt's English original.
                const bool chinese = std::any_of(t.begin(), t.end(), [](QChar c) {
                    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
                });
                QVERIFY2(chinese, qPrintable(t));
            }
            QVERIFY2(texts.contains(QStringLiteral("复制(&C)")), qPrintable(texts.join(u'|')));
            QVERIFY2(texts.contains(QStringLiteral("全选")), qPrintable(texts.join(u'|')));
        }
    }
};

QTEST_MAIN(tst_QtTranslations)
#include "tst_qttranslations.moc"
