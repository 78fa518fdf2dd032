// Qt's own texts in Chinese: the catalogue the program loads at start turns the OK of its message
// boxes and the standard context menus of its fields into Chinese.

#include "QtTranslations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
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
