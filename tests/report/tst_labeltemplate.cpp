// What a label says cannot be changed by what a unit, an order or an operator is called; templates
// that could let it are refused when read, and so are printer addresses of no known kind.

#include "report/LabelAddress.h"
#include "report/LabelRig.h"
#include "report/LabelTemplate.h"

#include <QTest>

#include <array>

using namespace qt2xx;
using namespace qt2xx::test;

namespace {

LabelFields plainFields() {
    return {QStringLiteral("SN-0001"),
            QStringLiteral("WO-1"),
            QStringLiteral("Drive 48 V"),
            QStringLiteral("0123456789ab"),
            QStringLiteral("2026-12-07T22:49:32.822Z"),
            QStringLiteral("bench-3"),
            QStringLiteral("anna")};
}

// A template with its own indicator, a field holding two placeholders, and a ^FV field.
const QByteArray kCustomTemplate = "^XA^CI28\n"
                                   "^FO10,10^BQN,2,5^FH\\^FDQA,{serial}^FS\n"
                                   "^FO10,200^A0N,30,30^FH^FD{order} / {product}^FS\n"
                                   "^FO10,240^A0N,20,20^FH_^FV{operator}@{station}^FS\n"
                                   "^XZ\n";

} // namespace

class LabelTemplateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesCannotAddCommands_data();
    void valuesCannotAddCommands();
    void refusedTemplates_data();
    void refusedTemplates();
    void addresses_data();
    void addresses();
};

void LabelTemplateTest::valuesCannotAddCommands_data() {
    QTest::addColumn<QByteArray>("zpl");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    const QByteArray standard = "standard";
    const struct {
        const char* name;
        QByteArray zpl;
        const char* field;
        QString value;
    } rows[] = {
        {"serial ends the label", standard, "serial", QStringLiteral("SN^XZ^XA^FO0,0^GB812,406,406^FS")},
        {"serial with tilde commands", standard, "serial", QStringLiteral("SN~JR~JA~HS")},
        {"serial with hex escapes of its own", standard, "serial", QStringLiteral("SN_5EXZ_7E")},
        {"product ends the field", standard, "product", QStringLiteral("Drive^FS^FO0,0^FDX^FS")},
        {"operator with newline and umlaut", standard, "operator", QStringLiteral("Jörg\r\n^XZ")},
        {"station with control bytes", standard, "station", QStringLiteral("b\x01\x1b^3")},
        {"custom indicator, serial", kCustomTemplate, "serial", QStringLiteral("SN\\5E^XZ_~")},
        {"custom field data variable", kCustomTemplate, "operator", QStringLiteral("a^FS~DGR:X")},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.zpl << QString::fromLatin1(row.field) << row.value;
}

// The label with a hostile value has the very commands of the plain label, and prints the value as
// it is.
void LabelTemplateTest::valuesCannotAddCommands() {
    QFETCH(QByteArray, zpl);
    QFETCH(QString, field);
    QFETCH(QString, value);
    const Result<LabelTemplate> parsed =
        zpl == "standard" ? Result<LabelTemplate>(LabelTemplate::standard()) : LabelTemplate::parse(zpl);
    QVERIFY2(parsed, qPrintable(parsed.error()));

    const LabelFields plain = plainFields();
    LabelFields hostile = plain;
    const int index = int(LabelFieldNames().indexOf(field));
    QString* slots[] = {&hostile.serial,     &hostile.orderId, &hostile.product,   &hostile.setSha256,
                        &hostile.recordedAt, &hostile.station, &hostile.operatorId};
    *slots[index] = value;

    const QByteArray plainLabel = parsed->render(plain);
    const QByteArray hostileLabel = parsed->render(hostile);
    QCOMPARE(CommandNames(hostileLabel), CommandNames(plainLabel));
    const QStringList before = FieldTexts(plainLabel);
    const QStringList after = FieldTexts(hostileLabel);
    QCOMPARE(after.size(), before.size());
    const QString plainValue =
        *std::array{&plain.serial,     &plain.orderId, &plain.product,   &plain.setSha256,
                    &plain.recordedAt, &plain.station, &plain.operatorId}[size_t(index)];
    bool shown = false;
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i], QString(before[i]).replace(plainValue, value));
        shown = shown || after[i].contains(value);
    }
    QVERIFY(shown);
    for (const char c : hostileLabel)
        QVERIFY2(uchar(c) < 0x80 && (uchar(c) >= 0x20 || c == '\n'),
                 "only printable ASCII goes to the printer");
}

void LabelTemplateTest::refusedTemplates_data() {
    QTest::addColumn<QByteArray>("zpl");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown field") << QByteArray("^XA\n^FO1,1^FH^FD{serial} {colour}^FS^XZ")
                                   << QStringLiteral("line 2: unknown field {colour}");
    QTest::newRow("field in a command's parameters") << QByteArray("^XA^FO{serial},1^FH^FDx^FS^XZ")
                                                     << QStringLiteral("{serial} is outside a field's data");
    QTest::newRow("field without ^FH")
        << QByteArray("^XA^FO1,1^FD{serial}^FS^XZ") << QStringLiteral("{serial} is in a field without ^FH");
    QTest::newRow("^FH of the field before") << QByteArray("^XA^FH^FDa^FS^FO1,1^FD{order}^FS^XZ")
                                             << QStringLiteral("{order} is in a field without ^FH");
    QTest::newRow("caret changed") << QByteArray("^XA^CC!!FO1,1!FH!FD{serial}!FS!XZ")
                                   << QStringLiteral("^CC changes the command characters");
    QTest::newRow("tilde changed") << QByteArray("~CT+^XA^FH^FD{serial}^FS^XZ")
                                   << QStringLiteral("~CT changes the command characters");
}

void LabelTemplateTest::refusedTemplates() {
    QFETCH(QByteArray, zpl);
    QFETCH(QString, reason);
    const Result<LabelTemplate> parsed = LabelTemplate::parse(zpl);
    QVERIFY(!parsed);
    QVERIFY2(parsed.error().contains(reason), qPrintable(parsed.error()));
}

void LabelTemplateTest::addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind"); // -1: refused
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    const int tcp = int(LabelAddress::Kind::Tcp);
    const int path = int(LabelAddress::Kind::Path);
    const int pdf = int(LabelAddress::Kind::Pdf);
    QTest::newRow("raw port by default") << "tcp://printer-3" << tcp << "printer-3" << 9100 << "";
    QTest::newRow("port given") << "tcp://10.0.0.7:6101" << tcp << "10.0.0.7" << 6101 << "";
    QTest::newRow("ipv6") << "tcp://[::1]:9101" << tcp << "::1" << 9101 << "";
    QTest::newRow("device") << "/dev/usb/lp0" << path << "" << 0 << "/dev/usb/lp0";
    QTest::newRow("relative file") << "labels.zpl" << path << "" << 0 << "labels.zpl";
    QTest::newRow("pdf file") << "pdf:/tmp/label.pdf" << pdf << "" << 0 << "/tmp/label.pdf";
    QTest::newRow("pdf folder") << "pdf:out/labels" << pdf << "" << 0 << "out/labels";
    for (const char* refused :
         {"", "tcp://", "tcp://host:0", "tcp://host:70000", "tcp://host:12ab", "tcp://user:secret@host",
          "tcp://host/queue", "pdf:", "ipp://printer/queue", "lpd:printer"})
        QTest::newRow(refused) << QString::fromLatin1(refused) << -1 << "" << 0 << "";
}

void LabelTemplateTest::addresses() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    const Result<LabelAddress> address = ParseLabelAddress(text);
    if (kind < 0) {
        QVERIFY(!address);
        QVERIFY(!address.error().isEmpty());
        QVERIFY2(!address.error().contains(u"secret"), qPrintable(address.error()));
        return;
    }
    QVERIFY2(address, qPrintable(address.error()));
    QCOMPARE(int(address->kind), kind);
    QTEST(address->host, "host");
    if (address->kind == LabelAddress::Kind::Tcp)
        QTEST(int(address->port), "port");
    QTEST(address->path, "path");
    QCOMPARE(address->text, text);
}

QTEST_MAIN(LabelTemplateTest)
#include "tst_labeltemplate.moc"
