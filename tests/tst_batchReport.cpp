#include "cli/BatchReport.h"
#include "cli/InfoReport.h"
#include "conversion/LogText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstdio>

namespace {

QByteArray written(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, int(count));
    // Later writes go after what was read.
    std::fseek(file, 0, SEEK_END);
    return bytes;
}

// The last line as a terminal shows it: a carriage return goes back to its
// start, later text overwrites earlier text; trailing blanks do not show.
QByteArray shownLine(const QByteArray &bytes)
{
    QByteArray line;
    int column = 0;
    for (const char c : bytes) {
        if (c == '\n') {
            line.clear();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else {
            if (column == line.size())
                line.append(c);
            else
                line[column] = c;
            ++column;
        }
    }
    while (line.endsWith(' '))
        line.chop(1);
    return line;
}

// A file whose every name holds the text: as read by --info, and as converted.
// Its log lines come escaped from the worker client, and so are left out.
FileResult resultNaming(const QString &text, bool info)
{
    FileResult result;
    result.input = "/data/" + text + ".h5";
    result.output = "/data/" + text + ".stlv";
    result.info = info;
    result.outcome.ending = FileOutcome::Ending::Converted;
    result.outcome.document.channelNames = QStringList{text};
    result.outcome.document.digitalLines = QStringList{text};
    RecordingFacts &facts = result.outcome.facts;
    facts.ok = true;
    facts.version = text;
    facts.layout = "flat";
    facts.sampleRate = 1000;
    facts.storedSampleRate = 1000;
    facts.channels = {{text, text, 1, true}};
    facts.digitalLines = QStringList{text};
    facts.sweeps = {{text, 10, true}};
    facts.documentSummary = text;
    return result;
}

QJsonObject parsed(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    [&] { QCOMPARE(error.errorString(), QJsonParseError().errorString()); }();
    return document.object();
}

QString first(const QJsonValue &list)
{
    return list.toArray().first().toString();
}

}

class TestBatchReport : public QObject
{
    Q_OBJECT

private slots:
    void progressLineLeavesNoScraps();
    void namesCannotDriveTheTerminal_data();
    void namesCannotDriveTheTerminal();
    void failedPathsAreShownNotObeyed();
    void heldLogSpillsBeyondItsBound();
};

// Where the terminal cannot erase (a Windows console without
// virtual-terminal mode, and here a file), a shorter progress line covers
// the longer one before it, and the line disappears for the file's log and
// at the end.
void TestBatchReport::progressLineLeavesNoScraps()
{
    std::FILE *output = std::tmpfile();
    std::FILE *progress = std::tmpfile();
    QVERIFY(output && progress);
    {
        BatchReport report(false, false, false, true, BatchReport::Summary::None, output, progress);
        qint64 now = 0;
        report.setClock([&now] { return now; });
        // Files of no bytes: no rate, no time left, the same text on any machine.
        Batch longer;
        Batch shorter;
        for (int i = 0; i < 3; ++i) {
            longer.add(0);
            shorter.add(0);
        }
        longer.fileEnded(longer.takeNext(), Batch::Ending::Failed);
        report.progress(longer);
        const QByteArray longLine = shownLine(written(progress));
        QCOMPARE(longLine, QByteArray("1 of 3 files, 1 failed, 0.0 MB/s"));
        // Too soon after the last: not drawn.
        now = 99;
        report.progress(shorter);
        QCOMPARE(shownLine(written(progress)), longLine);
        now = 100;
        report.progress(shorter);
        const QByteArray shortLine = shownLine(written(progress));
        QCOMPARE(shortLine, QByteArray("0 of 3 files, 0.0 MB/s"));
        QVERIFY(shortLine.size() < longLine.size());

        FileResult result;
        result.log.append({LogEntry::Severity::Info, "Reading file: a.h5"});
        result.outcome.ending = FileOutcome::Ending::Converted;
        report.fileEnded(result);
        QCOMPARE(written(output), QByteArray("Reading file: a.h5\n------\n"));
        QCOMPARE(shownLine(written(progress)), shortLine);

        report.finish(shorter, {});
        QCOMPARE(shownLine(written(progress)), QByteArray());
        QVERIFY(!written(progress).contains('\033'));
    }
    std::fclose(output);
    std::fclose(progress);
}

void TestBatchReport::namesCannotDriveTheTerminal_data()
{
    QTest::addColumn<QChar>("character");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("escape") << QChar(0x1b) << QByteArray("\\x1b");
    QTest::newRow("bell") << QChar(0x07) << QByteArray("\\x07");
    QTest::newRow("C1 CSI") << QChar(0x9b) << QByteArray("\\x9b");
    QTest::newRow("C1 next line") << QChar(0x85) << QByteArray("\\x85");
    QTest::newRow("line separator") << QChar(0x2028) << QByteArray("\\u2028");
    const QVector<ushort> unseen{0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069,
                                0x200e, 0x200f, 0x061c, 0x200b, 0x200c, 0x200d, 0x2060, 0xfeff};
    for (const ushort u : unseen) {
        const QByteArray code = QByteArray::number(u, 16).rightJustified(4, '0');
        QTest::newRow("U+" + code) << QChar(u) << "\\u" + code;
    }
    QTest::newRow("soft hyphen") << QChar(0xad) << QByteArray("\\xad");
}

// Names from a file reach a terminal in the JSON and in the lines: as
// escapes, which the JSON parses back to the very name.
void TestBatchReport::namesCannotDriveTheTerminal()
{
    QFETCH(QChar, character);
    QFETCH(QByteArray, shown);
    const QString name = QString("Vm") + character + "1";
    const QByteArray raw = QString(character).toUtf8();

    const QJsonObject info = parsed(InfoReport::jsonText(resultNaming(name, true)));
    QVERIFY(!InfoReport::jsonText(resultNaming(name, true)).contains(raw));
    const QJsonObject channel = info.value("channels").toArray().first().toObject();
    QCOMPARE(channel.value("name").toString(), name);
    QCOMPARE(channel.value("unit").toString(), name);
    QCOMPARE(info.value("version").toString(), name);
    QCOMPARE(info.value("sweeps").toArray().first().toObject().value("name").toString(), name);
    QCOMPARE(info.value("document").toString(), name);
    QCOMPARE(first(info.value("digitalLines")), name);

    std::FILE *output = std::tmpfile();
    QVERIFY(output);
    BatchReport(true, false, false, false, BatchReport::Summary::None, output).fileEnded(resultNaming(name, false));
    const QByteArray json = written(output);
    std::fclose(output);
    QVERIFY(!json.contains(raw));
    const QJsonObject converted = parsed(json);
    QCOMPARE(converted.value("input").toString(), "/data/" + name + ".h5");
    QCOMPARE(first(converted.value("channelNames")), name);
    QCOMPARE(first(converted.value("digitalLines")), name);

    const QByteArray lines = InfoReport::text(resultNaming(name, true));
    QVERIFY(!lines.contains(raw));
    QVERIFY2(lines.contains("  Vm" + shown + "1: Vm" + shown + "1, scale 1"), lines.constData());
}

// A failed file's name in the summary: an operating-system command (a
// window title) and bytes that are no UTF-8 show as escapes, in text and JSON.
void TestBatchReport::failedPathsAreShownNotObeyed()
{
    const QByteArray titled = "/data/\033]0;owned\007.h5";
    const QByteArray notUtf8 = "/data/\xff\xc3.h5";
    std::FILE *output = std::tmpfile();
    std::FILE *errors = std::tmpfile();
    QVERIFY(output && errors);
    Batch batch;
    for (const BatchReport::Summary summary : {BatchReport::Summary::Text, BatchReport::Summary::Json}) {
        BatchReport(false, false, false, false, summary, output, errors).finish(batch, {titled, notUtf8});
    }
    const QByteArray text = written(errors);
    QVERIFY2(text.endsWith(": /data/\\x1b]0;owned\\x07.h5, /data/\\xff\\xc3.h5\n"), text.constData());
    const QByteArray json = written(output);
    QVERIFY(!json.contains('\033') && !json.contains('\007'));
    QCOMPARE(parsed(json).value("failed").toArray().first().toString(), QString::fromUtf8(titled));
    std::fclose(output);
    std::fclose(errors);
}

// Lines of 40,000 characters, 300 of them: each is held cut, memory holds
// no more than the bound, and every line comes back in order with its
// severity and kind.
void TestBatchReport::heldLogSpillsBeyondItsBound()
{
    const qint64 bound = 64 * 1024;
    HeldLog log(bound);
    const int lines = 300;
    const auto lineText = [](int line) { return QString("Warning: line %1 ").arg(line, 3) + QString(40000, 'x'); };
    for (int line = 0; line < lines; ++line) {
        log.append({line % 2 ? LogEntry::Severity::Warning : LogEntry::Severity::Error, lineText(line),
                    line % 2 ? LogEntry::Kind::Plain : LogEntry::Kind::OutputUnwritable});
        QVERIFY(log.bytesInMemory() <= bound);
    }
    QVERIFY(log.spilled());
    int line = 0;
    log.forEach([&](const LogEntry &entry) {
        QCOMPARE(entry.text, LogText::cut(lineText(line)));
        QCOMPARE(entry.severity, line % 2 ? LogEntry::Severity::Warning : LogEntry::Severity::Error);
        QCOMPARE(entry.kind, line % 2 ? LogEntry::Kind::Plain : LogEntry::Kind::OutputUnwritable);
        ++line;
    });
    QCOMPARE(line, lines);
    QVERIFY(LogText::cut(lineText(0)).endsWith(QString::fromUtf8("\u2026 [cut: 30018 more characters]")));
}

QTEST_GUILESS_MAIN(TestBatchReport)
#include "tst_batchReport.moc"
