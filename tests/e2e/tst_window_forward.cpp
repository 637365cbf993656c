// The window with its records forwarded: a server that goes away is told once in red, its return
// once in blue, and a server URL that carries a password is refused before the window opens.

#include "support/BuildPaths.h"
#include "support/WindowHarness.h"

#include "forward/Forwarder.h"
#include "record/RecordWriter.h"
#include "support/PgCluster.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace qt2xx;
using namespace qt2xx::test;

namespace {

constexpr int kWait = 30000;

} // namespace

class WindowForwardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serverOutageIsToldOnceEachWay();
    void passwordInTheUrlIsRefused();
};

void WindowForwardTest::serverOutageIsToldOnceEachWay() {
    PgCluster cluster;
    QVERIFY2(cluster.isRunning(), qPrintable(cluster.error()));
    QVERIFY(cluster.createDatabase(QStringLiteral("plant")));
    QVERIFY(cluster.stop());
    QTemporaryDir dir;
    RecordWriter writer(dir.filePath(QStringLiteral("bench.sqlite")));
    Forwarder forwarder(writer.databasePath(), *ServerAddress::parse(cluster.url(QStringLiteral("plant"))));
    WindowHarness h;
    h.window->attachRecorder(writer);
    h.window->attachForwarder(forwarder);
    forwarder.start();

    const QString stopped = QStringLiteral("Records not forwarded to %1: ").arg(forwarder.server());
    QTRY_VERIFY_WITH_TIMEOUT(h.log()->text().contains(stopped), kWait);
    QCOMPARE(h.log()->colorAt(h.log()->text().indexOf(stopped)), QColor(255, 0, 0));
    QVERIFY(cluster.start());
    const QString again = RecordsForwardedAgainMessage(forwarder.server());
    QTRY_VERIFY_WITH_TIMEOUT(h.log()->text().contains(again), kWait);
    QCOMPARE(h.log()->colorAt(h.log()->text().indexOf(again)), QColor(0, 0, 255));
    QCOMPARE(h.log()->text().count(stopped), 1);
    QVERIFY(h.log()->toolTip().contains(forwarder.server()));
}

void WindowForwardTest::passwordInTheUrlIsRefused() {
    QProcess window;
    window.start(ProgramPath(u"qt2xx"),
                 {QStringLiteral("--record=/nonexistent/x.sqlite"),
                  QStringLiteral("--record-server=postgresql://bench:s3cret@db.plant/records")});
    QVERIFY(window.waitForFinished());
    QCOMPARE(window.exitCode(), 2);
    const QByteArray said = window.readAllStandardError();
    QVERIFY2(said.contains("~/.pgpass") && !said.contains("s3cret"), said.constData());

    window.start(ProgramPath(u"qt2xx"),
                 {QStringLiteral("--record-server=postgresql://bench@db.plant/records")});
    QVERIFY(window.waitForFinished());
    QCOMPARE(window.exitCode(), 2);
    QVERIFY(window.readAllStandardError().contains("--record-server needs --record"));
}

QTEST_MAIN(WindowForwardTest)
#include "tst_window_forward.moc"
