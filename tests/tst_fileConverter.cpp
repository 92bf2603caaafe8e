#include "ui/FileConverter.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class ExposedConverter : public FileConverter
{
public:
    int counter() const { return filesConverted; }
    QMenuBar *bar() const { return menuBar; }
    QAction *exit() const { return exitAction; }
};

class TestFileConverter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void titlePlaceholderAndIdentity();
    void fileMenuHoldsTheConvertAction();
    void counterIsRead_data();
    void counterIsRead();
    void exitClosesTheWindow();

private:
    QTemporaryDir settingsDir;
};

void TestFileConverter::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

void TestFileConverter::init()
{
    ExposedConverter identitySetter;
    QSettings().clear();
}

void TestFileConverter::titlePlaceholderAndIdentity()
{
    ExposedConverter window;
    QCOMPARE(window.windowTitle(),
             QString("Drag acquired data files here to convert them to another format"));
    QCOMPARE(window.placeholderText(), QString("Drag files here...\n\n"));
    QCOMPARE(QCoreApplication::organizationName(), QString("Stelvar Dizazedodi"));
    QCOMPARE(QCoreApplication::applicationName(), QString("StelvarFileConverter"));
    QVERIFY(!QCoreApplication::organizationDomain().isEmpty());
    QVERIFY(QSettings().fileName().startsWith(settingsDir.path()));
}

void TestFileConverter::fileMenuHoldsTheConvertAction()
{
    ExposedConverter window;
    QCOMPARE(window.findChildren<QMenuBar *>().size(), 1);

    const QList<QAction *> menus = window.bar()->actions();
    QCOMPARE(menus.size(), 4);
    const QList<QAction *> file = menus.at(0)->menu()->actions();
    QCOMPARE(file.size(), 3);
    QCOMPARE(file.at(0)->text(), QString("C&onvert WaveSurfer Files..."));
    QCOMPARE(file.at(0)->statusTip(), QString("Convert one or more WaveSurfer files to Stelvar format"));
    QCOMPARE(file.at(0)->shortcut(), QKeySequence(QKeySequence::Open));
    QVERIFY(file.at(0)->isEnabled());
    QVERIFY(file.at(1)->isSeparator());
    QCOMPARE(file.at(2)->text(), QString("E&xit"));

    // Exactly one open action exists (the base class's was never made), also
    // after a second set-up call.
    const auto openActions = [&window] {
        int count = 0;
        for (QAction *action : window.findChildren<QAction *>())
            count += action->shortcut() == QKeySequence(QKeySequence::Open);
        return count;
    };
    QCOMPARE(openActions(), 1);
    window.setUpActions();
    QCOMPARE(openActions(), 1);
    QCOMPARE(window.findChildren<QMenuBar *>().size(), 1);
}

void TestFileConverter::counterIsRead_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");

    QTest::newRow("missing") << QVariant() << 0;
    QTest::newRow("stored number") << QVariant(2) << 2;
    QTest::newRow("stored as text") << QVariant("17") << 17;
    QTest::newRow("text that is not a number") << QVariant("many") << 0;
}

void TestFileConverter::counterIsRead()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);

    if (stored.isValid()) {
        QSettings settings;
        settings.setValue("numberOfFilesConverted", stored);
    }
    ExposedConverter window;
    QCOMPARE(window.counter(), expected);
}

void TestFileConverter::exitClosesTheWindow()
{
    ExposedConverter window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.exit()->trigger();
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(TestFileConverter)
#include "tst_fileConverter.moc"
