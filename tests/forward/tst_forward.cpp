#include "forward/ForwardOutbox.h"
#include "forward/Forwarder.h"
#include "forward/ServerAddress.h"
#include "forward/ServerStore.h"
#include "record/RecordSchema.h"
#include "record/RecordStore.h"
#include "support/OrderSample.h"
#include "support/PgCluster.h"
#include "support/RecordRig.h"
#include "support/RecordSample.h"
#include "support/ResultCheck.h"
#include "support/SilentServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

#include <optional>

using namespace qt2xx;
using namespace qt2xx::test;
using namespace std::chrono_literals;

namespace {

constexpr int kDrainMs = 60000;

// A run on a bench as the record keeps it; records are written through the store or the writer.
class LocalRecords {
public:
    explicit LocalRecords(const QString& path) {
        m_store = Checked(RecordStore::open(path));
        QVERIFY(m_store);
        m_run = MakeRun(QStringLiteral("/dev/pts/9"));
        QT2XX_VERIFY_OK(m_store->beginRun(m_run));
    }

    ProductionRecord next() {
        ProductionRecord record = MakeRecord(m_run.runId, ++m_units);
        record.device = m_run.device;
        return record;
    }

    void append(const ProductionRecord& record) { QT2XX_VERIFY_OK(m_store->append(record)); }

    void append(int count) {
        for (int i = 0; i < count; ++i)
            QT2XX_VERIFY_OK(m_store->append(next()));
    }

    void stopRun() { QVERIFY(m_store->endRun(m_run.runId, QDateTime::currentDateTimeUtc())); }

    std::vector<ForwardStatus> status() { return Checked(readForwardStatus(m_store->database())); }

    int units() const { return m_units; }
    const RunInfo& run() const { return m_run; }

private:
    std::unique_ptr<RecordStore> m_store;
    RunInfo m_run;
    int m_units = 0;
};

ServerAddress addressOf(const QString& url) {
    const Result<ServerAddress> address = ServerAddress::parse(url);
    if (!address)
        qFatal("%s", qPrintable(address.error()));
    return *address;
}

} // namespace

class TestForward : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void addressRefusals_data();
    void addressRefusals();
    void lostAcknowledgementStoresOnce();
    void refusedServerKeepsRecords_data();
    void refusedServerKeepsRecords();
    void newerServerSchemaRefused();
    void forwardedFieldsAreTheLocalOnes();
    void stopIsPromptWhenTheServerNeverAnswers();
    void serverAnswersAsTheBenchDoes();
    void versionOneServerIsUpgraded();

private:
    // How many rows the server holds per record id: {records, distinct record ids}.
    std::pair<int, int> serverCounts(const QString& database = QStringLiteral("plant"));
    void resetStandby() {
        m_cluster->psql(QStringLiteral("ALTER SYSTEM RESET synchronous_standby_names"));
        m_cluster->psql(QStringLiteral("SELECT pg_reload_conf()"));
    }
    bool waitForServer(int expected, const QString& database = QStringLiteral("plant"));
    // Writes the order sample into a new bench database and forwards all of it to "plant".
    QString forwardOrderSample(const QString& name);

    std::optional<PgCluster> m_cluster;
    QTemporaryDir m_dir;
    int m_databases = 0;
};

void TestForward::initTestCase() {
    m_cluster.emplace();
    QVERIFY2(m_cluster->isRunning(), qPrintable(m_cluster->error()));
}

void TestForward::cleanup() {
    if (!m_cluster->isRunning())
        QVERIFY(m_cluster->start());
    resetStandby();
    m_cluster->psql(QStringLiteral("DROP DATABASE IF EXISTS plant WITH (FORCE)"));
    qunsetenv("PGPASSFILE");
}

std::pair<int, int> TestForward::serverCounts(const QString& database) {
    const QStringList row =
        m_cluster->psql(QStringLiteral("SELECT count(*), count(DISTINCT record_id) FROM records"), database)
            .split(u'|');
    return row.size() == 2 ? std::pair{row[0].toInt(), row[1].toInt()} : std::pair{-1, -1};
}

bool TestForward::waitForServer(int expected, const QString& database) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kDrainMs) {
        if (serverCounts(database).first >= expected)
            return true;
        QTest::qWait(100);
    }
    return false;
}

QString TestForward::forwardOrderSample(const QString& name) {
    const QString path = m_dir.filePath(name);
    {
        const std::unique_ptr<RecordStore> store = Checked(RecordStore::open(path));
        if (!store)
            return {};
        WriteOrderSample(*store);
    }
    Forwarder forwarder(path, addressOf(m_cluster->url(QStringLiteral("plant"))));
    forwarder.start();
    const bool sent = forwarder.waitUntilSent(std::chrono::milliseconds(kDrainMs));
    forwarder.shutdown(std::chrono::milliseconds(kDrainMs));
    return sent ? path : QString();
}

void TestForward::addressRefusals_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    QTest::newRow("password in the address") << "postgresql://bench:s3cret@db.plant:5432/records"
                                             << "~/.pgpass";
    QTest::newRow("empty password in the address") << "postgresql://bench:@db.plant/records"
                                                   << "PGPASSFILE";
    QTest::newRow("password as a parameter") << "postgresql://bench@db.plant/records?password=s3cret"
                                             << "service file";
    QTest::newRow("another scheme") << "mysql://bench@db.plant/records"
                                    << "postgresql://";
    QTest::newRow("unknown parameter") << "postgresql://bench@db.plant/records?sslmod=require"
                                       << "sslmod";
    QTest::newRow("connection string as database") << "postgresql://db.plant/x%3D1%20password%3Ds3cret"
                                                   << "database name";
}

// A refused URL is never repeated: it may hold the password.
void TestForward::addressRefusals() {
    QFETCH(QString, url);
    QFETCH(QString, message);
    const Result<ServerAddress> address = ServerAddress::parse(url);
    QVERIFY(!address);
    const QString error = address.error();
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!error.contains(QStringLiteral("s3cret")));
}

// The server commits a batch but the bench never hears so: the commit waits for a standby that
// does not exist and the backend is killed while it waits. The batch goes again; the server keeps
// one copy.
void TestForward::lostAcknowledgementStoresOnce() {
    QVERIFY(m_cluster->createDatabase(QStringLiteral("plant")));
    const QString path = m_dir.filePath(QStringLiteral("lost-ack.sqlite"));
    LocalRecords local(path);
    local.append(5);
    Forwarder forwarder(path, addressOf(m_cluster->url(QStringLiteral("plant"))));
    forwarder.start();
    QVERIFY(forwarder.waitUntilSent(std::chrono::milliseconds(kDrainMs)));

    m_cluster->psql(QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = 'absent'"));
    m_cluster->psql(QStringLiteral("SELECT pg_reload_conf()"));
    local.append(20);
    forwarder.wake();
    const QString waiter = QStringLiteral("SELECT pid FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
    QTRY_VERIFY_WITH_TIMEOUT(!m_cluster->psql(waiter).isEmpty(), kDrainMs);
    QCOMPARE(
        m_cluster->psql(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM (%1) w").arg(waiter)),
        QStringLiteral("1"));
    resetStandby();
    QCOMPARE(serverCounts(), std::pair(25, 25)); // committed, though the bench never heard so

    local.append(5);
    QVERIFY(forwarder.waitUntilSent(std::chrono::milliseconds(kDrainMs)));
    QCOMPARE(serverCounts(), std::pair(30, 30));
}

void TestForward::refusedServerKeepsRecords_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("password from the password file")
        << PgCluster::kPasswordRole << "plant" << PgCluster::kPassword << QString();
    QTest::newRow("wrong password") << PgCluster::kPasswordRole << "plant"
                                    << "not-it"
                                    << "password authentication failed";
    QTest::newRow("unknown database") << PgCluster::kSuperuser << "nowhere" << QString() << "does not exist";
}

void TestForward::refusedServerKeepsRecords() {
    QFETCH(QString, user);
    QFETCH(QString, database);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QVERIFY(m_cluster->createDatabase(QStringLiteral("plant")));
    m_cluster->psql(QStringLiteral("GRANT ALL ON SCHEMA public TO %1").arg(PgCluster::kPasswordRole),
                    QStringLiteral("plant"));
    if (!password.isEmpty()) {
        QFile passFile(m_dir.filePath(QStringLiteral("pgpass")));
        QVERIFY(passFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        passFile.write(QStringLiteral("*:*:*:%1:%2\n").arg(user, password).toUtf8());
        passFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        passFile.close();
        qputenv("PGPASSFILE", passFile.fileName().toLocal8Bit());
    }
    const QString path = m_dir.filePath(QStringLiteral("refused-%1.sqlite").arg(++m_databases));
    LocalRecords local(path);
    local.append(3);
    Forwarder forwarder(path, addressOf(m_cluster->url(database, user)));
    QSignalSpy stopped(&forwarder, &Forwarder::stopped);
    forwarder.start();
    if (message.isEmpty()) {
        QVERIFY(forwarder.waitUntilSent(std::chrono::milliseconds(kDrainMs)));
        QCOMPARE(serverCounts(), std::pair(3, 3));
        return;
    }
    QVERIFY(stopped.wait(kDrainMs));
    const QString reason = stopped.first().first().toString();
    QVERIFY2(reason.contains(message), qPrintable(reason));
    QVERIFY(!reason.contains(password.isEmpty() ? QStringLiteral("\x01") : password));
    const ForwardStatus status = local.status().front();
    QCOMPARE(status.waiting, 3);
    QVERIFY(status.oldestWaiting.isValid());
    QCOMPARE(status.lastError, reason);
    const ToolResult tool = RunRecordsTool({QStringLiteral("--db"), path, QStringLiteral("status")});
    QCOMPARE(tool.exitCode, 1);
    QVERIFY2(tool.out.contains(": 3 waiting since ") && tool.out.contains(message.toUtf8()),
             tool.out.constData());
}

void TestForward::newerServerSchemaRefused() {
    QVERIFY(m_cluster->createDatabase(QStringLiteral("plant")));
    m_cluster->psql(QStringLiteral("CREATE TABLE record_schema(version integer NOT NULL); "
                                   "INSERT INTO record_schema VALUES (%1)")
                        .arg(ServerStore::kSchemaVersion + 1),
                    QStringLiteral("plant"));
    ServerStore server(addressOf(m_cluster->url(QStringLiteral("plant"))));
    const Done opened = server.open();
    QVERIFY(!opened);
    QVERIFY2(opened.error().contains(QStringLiteral("newer than this program knows")),
             qPrintable(opened.error()));
    QCOMPARE(m_cluster->psql(QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 'records'"),
                             QStringLiteral("plant")),
             QStringLiteral("0"));
}

// Each field read back from the server's own columns: a field sent into another column shows.
void TestForward::forwardedFieldsAreTheLocalOnes() {
    QVERIFY(m_cluster->createDatabase(QStringLiteral("plant")));
    const QString path = m_dir.filePath(QStringLiteral("fields.sqlite"));
    LocalRecords local(path);
    ProductionRecord record = local.next();
    record.result = Outcome::NoStorageResponse;
    record.frame = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF0123456789ABCDEFFEDCBA9876543210");
    record.recordedAt = QDateTime(QDate(2026, 4, 2), QTime(7, 8, 9, 345), QTimeZone::utc());
    local.append(record);
    local.stopRun();
    Forwarder forwarder(path, addressOf(m_cluster->url(QStringLiteral("plant"))));
    forwarder.start();
    QVERIFY(forwarder.waitUntilSent(std::chrono::milliseconds(kDrainMs)));

    const QString utc = QStringLiteral("to_char(%1 AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");
    const QStringList got =
        m_cluster
            ->psql(
                QStringLiteral("SELECT record_id, %1, run_id, unit, device, result, frame, parameter_sha256, "
                               "parameter_file, program, host FROM records")
                    .arg(utc.arg(QStringLiteral("recorded_at"))),
                QStringLiteral("plant"))
            .split(u'|');
    const RunInfo& run = local.run();
    const QStringList want = {record.recordId,
                              UtcTimeText(record.recordedAt),
                              record.runId,
                              QString::number(record.unit),
                              record.device,
                              ResultName(record.result),
                              FrameHex(record.frame),
                              record.parameterSha256,
                              record.parameterFile,
                              record.program,
                              run.host};
    QCOMPARE(got, want);
    const QStringList gotRun =
        m_cluster
            ->psql(QStringLiteral("SELECT run_id, %1, %2, device, program, host, parameters FROM runs")
                       .arg(utc.arg(QStringLiteral("started_at")), utc.arg(QStringLiteral("stopped_at"))),
                   QStringLiteral("plant"))
            .split(u'|');
    QCOMPARE(gotRun.size(), 7);
    QCOMPARE(gotRun[0], run.runId);
    QCOMPARE(gotRun[1], UtcTimeText(run.startedAt));
    QVERIFY(ParseUtcTime(gotRun[2]) >= run.startedAt);
    QCOMPARE(gotRun.mid(3, 3), (QStringList{run.device, run.program, run.host}));
    QCOMPARE(gotRun[6], QStringLiteral("[%1]").arg(QStringList(26, QStringLiteral("\"0\"")).join(u',')));
}

// The server takes the connection and never answers: stopping must not wait for the connect
// timeout, and the records wait in the local database.
void TestForward::stopIsPromptWhenTheServerNeverAnswers() {
    const SilentServer silent;
    QVERIFY(silent.port() != 0);
    const QString path = m_dir.filePath(QStringLiteral("silent.sqlite"));
    LocalRecords local(path);
    local.append(3);
    auto forwarder = std::make_unique<Forwarder>(
        path, addressOf(QStringLiteral("postgresql://bench@127.0.0.1:%1/plant").arg(silent.port())));
    forwarder->start();
    QTRY_VERIFY_WITH_TIMEOUT(silent.connected(), kDrainMs);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!forwarder->shutdown(Forwarder::kStopBudget));
    forwarder.reset();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(local.status().front().waiting, 3);
}

// The bench's orders travel with its records, a record made offline marked as such; a role that may
// only read then gets from the server what the bench's own database says, the serials finished twice
// too, and the dashboards' views agree.
void TestForward::serverAnswersAsTheBenchDoes() {
    QVERIFY(m_cluster->createDatabase(QStringLiteral("plant")));
    const QString path = forwardOrderSample(QStringLiteral("orders.sqlite"));
    QVERIFY(!path.isEmpty());
    m_cluster->psql(QStringLiteral("CREATE ROLE reader LOGIN"));
    m_cluster->psql(QStringLiteral("GRANT CONNECT ON DATABASE plant TO reader"));
    m_cluster->psql(QStringLiteral("GRANT USAGE ON SCHEMA public TO reader; "
                                   "GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader"),
                    QStringLiteral("plant"));

    const QStringList server{QStringLiteral("--server"),
                             m_cluster->url(QStringLiteral("plant"), QStringLiteral("reader"))};
    const QStringList local{QStringLiteral("--db"), path};
    const QString wo7 = QStringLiteral("WO-7");
    const auto list = [](const char* words) { return QString::fromLatin1(words).split(u' '); };
    for (const QStringList& args :
         {list("order WO-7"), list("order WO-7 --serials --format json"),
          list("order WO-7 --serials --format csv"), list("summary"), list("summary --by order"),
          list("export"), list("export --format json --since 2026-03-02T09:00"), list("order WO-8"),
          list("order WO-8 --format json")}) {
        const ToolResult mine = RunRecordsTool(local + args);
        const ToolResult plant = RunRecordsTool(server + args);
        QVERIFY2(mine.exitCode == 0 && plant.exitCode == 0, plant.err.constData());
        QCOMPARE(plant.out, mine.out);
    }
    const QString pdf = m_dir.filePath(QStringLiteral("plant.pdf"));
    QCOMPARE(RunRecordsTool(server + list("report --order WO-7 --output") + QStringList{pdf}).exitCode, 0);
    QVERIFY(PdfText(pdf).contains(QStringLiteral("S-4")));

    const QString plant = QStringLiteral("plant");
    QCOMPARE(
        m_cluster->psql(QStringLiteral("SELECT quantity, units_finished, attempts_failed, remaining FROM "
                                       "order_progress ORDER BY work_order"),
                        plant),
        QStringLiteral("5|3|2|2\n1|1|0|0"));
    QCOMPARE(m_cluster->psql(QStringLiteral("SELECT day, station, attempts, finished, yield_percent FROM "
                                            "daily_yield ORDER BY day, station"),
                             plant),
             QStringLiteral("2026-03-02|bench-a|5|3|60.0\n2026-03-02|bench-b|1|1|100.0\n"
                            "2026-03-03|bench-a|1|1|100.0\n2026-03-03|bench-b|1|1|100.0"));
    QCOMPARE(m_cluster->psql(QStringLiteral("SELECT result, failures FROM failures_by_kind ORDER BY result"),
                             plant),
             QStringLiteral("no-response|1\ntransmit-failure|1"));

    // A server that holds no record tables yet is left so; one that cannot be reached says so.
    QVERIFY(m_cluster->createDatabase(QStringLiteral("empty")));
    const ToolResult empty = RunRecordsTool(
        {QStringLiteral("--server"), m_cluster->url(QStringLiteral("empty")), QStringLiteral("summary")});
    QCOMPARE(empty.exitCode, 1);
    QVERIFY2(empty.err.contains("no record tables"), empty.err.constData());
    QCOMPARE(m_cluster->psql(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"),
                             QStringLiteral("empty")),
             QStringLiteral("0"));
    const ToolResult away = RunRecordsTool(
        QStringList{QStringLiteral("--server"), QStringLiteral("postgresql://nobody@/plant?host=%1")
                                                    .arg(m_dir.filePath(QStringLiteral("no-socket")))} +
        list("order WO-7"));
    QCOMPARE(away.exitCode, 3);
    m_cluster->psql(QStringLiteral("DROP DATABASE empty WITH (FORCE)"));
}

// Tables as the first version made them: a writer adds the order and offline columns and the
// order tables, and what it sends then arrives in them; the rows already there were not offline.
void TestForward::versionOneServerIsUpgraded() {
    QVERIFY(m_cluster->createDatabase(QStringLiteral("plant")));
    m_cluster->psql(
        QStringLiteral(
            "CREATE TABLE record_schema(version integer NOT NULL); INSERT INTO record_schema VALUES (1); "
            "CREATE TABLE runs(run_id text PRIMARY KEY, started_at timestamptz NOT NULL, stopped_at "
            "timestamptz, "
            "device text NOT NULL, program text NOT NULL, host text NOT NULL, parameters text NOT NULL); "
            "CREATE TABLE records(record_id text PRIMARY KEY, recorded_at timestamptz NOT NULL, run_id text "
            "NOT "
            "NULL, unit integer NOT NULL, device text NOT NULL, result text NOT NULL, frame text NOT NULL, "
            "parameter_sha256 text NOT NULL, parameter_file text NOT NULL, program text NOT NULL, host text "
            "NOT "
            "NULL, received_at timestamptz NOT NULL DEFAULT now()); "
            "INSERT INTO records VALUES ('old', now(), 'r', 1, 'd', 'finished', '', '', '', 'p', 'h')"),
        QStringLiteral("plant"));
    const QString path = forwardOrderSample(QStringLiteral("upgrade.sqlite"));
    QVERIFY(!path.isEmpty());
    const QString plant = QStringLiteral("plant");
    QCOMPARE(m_cluster->psql(QStringLiteral("SELECT max(version) FROM record_schema"), plant),
             QString::number(record_schema::kServerVersion));
    QCOMPARE(m_cluster->psql(
                 QStringLiteral("SELECT work_order, unit_serial, operator, station, rework, offline FROM "
                                "records WHERE rework = 1 OR offline = 1 OR record_id = 'old' ORDER BY "
                                "work_order"),
                 plant),
             QStringLiteral("||||0|0\nWO-7|S-1|ben|bench-b|1|0\nWO-8|T-1|anna|bench-a|0|1"));
    QCOMPARE(m_cluster->psql(QStringLiteral("SELECT work_order, quantity FROM orders ORDER BY 1"), plant),
             QStringLiteral("WO-7|5\nWO-8|1"));

    // Up to date, the server is left as it is by the next bench: nothing is altered or replaced, so
    // no bench's start locks the tables the others claim and forward in.
    m_cluster->psql(
        QStringLiteral("CREATE OR REPLACE FUNCTION claim_end_by_record() RETURNS trigger LANGUAGE "
                       "plpgsql AS $$BEGIN RETURN NULL; END$$"),
        plant);
    ServerStore again(addressOf(m_cluster->url(plant)));
    QT2XX_VERIFY_OK(again.open());
    QCOMPARE(
        m_cluster->psql(QStringLiteral("SELECT prosrc, (SELECT count(*) FROM record_schema) FROM pg_proc "
                                       "WHERE proname = 'claim_end_by_record'"),
                        plant),
        QStringLiteral("BEGIN RETURN NULL; END|2"));
}

QTEST_GUILESS_MAIN(TestForward)
#include "tst_forward.moc"
