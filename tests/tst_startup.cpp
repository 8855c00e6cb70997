// What the program sets up before the toolkit starts.
#include "toolkitsetup.h"

#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void openGlIntegrationIsOffUnlessChosen_data();
    void openGlIntegrationIsOffUnlessChosen();
};

void TestStartup::openGlIntegrationIsOffUnlessChosen_data()
{
    QTest::addColumn<QVariant>("chosen"); // invalid: not set
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("not chosen") << QVariant() << QByteArray("none");
    QTest::newRow("chosen: GLX") << QVariant(QByteArray("xcb_glx")) << QByteArray("xcb_glx");
    QTest::newRow("chosen: empty") << QVariant(QByteArray()) << QByteArray();
}

void TestStartup::openGlIntegrationIsOffUnlessChosen()
{
    QFETCH(QVariant, chosen);
    QFETCH(QByteArray, result);
    qunsetenv("QT_XCB_GL_INTEGRATION");
    if (chosen.isValid())
        qputenv("QT_XCB_GL_INTEGRATION", chosen.toByteArray());
    zonedial::prepareToolkit();
    QCOMPARE(qgetenv("QT_XCB_GL_INTEGRATION"), result);
    QCOMPARE(qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"), true);
}

QTEST_APPLESS_MAIN(TestStartup)
#include "tst_startup.moc"
