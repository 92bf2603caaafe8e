/*
 * Checks the front end's reading of worker replies without starting a worker. Two helpers encode
 * replies as bytes, and the tests feed these to a ReplyReader that has been started with a convert
 * request. They then compare what next() passes and what broken() says. A reply either comes out
 * in checked form, is dropped as no news, or ends the request with a reason.
 */
#include "worker/WorkerProtocol.h"

#include <QtTest>

using WorkerProtocol::Message;

class TestWorkerProtocol : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // for each row.
    void repliesAreCheckedOnce_data();
    void repliesAreCheckedOnce();
    void longLinesEndTheRequest();
};

namespace {

// The kind is Plain unless a row asks for another, so the reader has only severity and words to
// judge such a line by.
QByteArray logLine(LogEntry::Severity severity, const QString &text, LogEntry::Kind kind = LogEntry::Kind::Plain)
{
    LogEntry entry;
    entry.severity = severity;
    entry.text = text;
    entry.kind = kind;
    return WorkerProtocol::logReply(entry).encode();
}

// A consistent result by default, with one name for each channel and one sweep, so that a row
// spoils just the value it is about.
QByteArray result(int sweepsFailed, int channels = 1)
{
    ConversionResult converted;
    converted.outcome = ConversionOutcome::Converted;
    converted.channels = channels;
    for (int i = 0; i < channels; ++i)
        converted.channelNames.append("Vm");
    converted.sweeps = 1;
    converted.sweepsFailed = sweepsFailed;
    converted.sampleRate = 10000;
    converted.documentBytes = 300;
    return WorkerProtocol::finishedReply(converted).encode();
}

} // namespace

void TestWorkerProtocol::repliesAreCheckedOnce_data()
{
    QTest::addColumn<QByteArray>("sent");
    // What each reply that passes reads as: its type's name and its line or
    // progress; then, if the worker broke the protocol, why.
    QTest::addColumn<QStringList>("passed");
    QTest::addColumn<QString>("broken");

    // Words that already begin with their severity stay as they are, while "Box: spinning" gains
    // "Note: ". The line feed in the third text comes out as a backslash and an n, so one entry
    // stays one line.
    QTest::newRow("a worker's own lines, with the words of their severity")
        << logLine(LogEntry::Severity::Error, "Error: sweep holds no samples: sweep_0001")
                   + logLine(LogEntry::Severity::Info, "Box: spinning")
                   + logLine(LogEntry::Severity::Warning, "odd\nthing")
        << QStringList{"log Error: sweep holds no samples: sweep_0001", "log Note: Box: spinning",
                       "log Warning: odd\\nthing"}
        << QString();
    // The kind vouches for this line, and its text arrives empty. The next row sends the same
    // words as Plain and is refused.
    QTest::newRow("a fact crosses without its words")
        << logLine(LogEntry::Severity::Info, "Reading file: b.h5", LogEntry::Kind::Reading)
        << QStringList{"log "} << QString();
    QTest::newRow("a front end's line is forged")
        << logLine(LogEntry::Severity::Info, "Reading file: b.h5")
        << QStringList() << "sent a line that only the converter may write";
    QTest::newRow("a summary is forged behind an error's words")
        << logLine(LogEntry::Severity::Error, "Error: the conversion stopped unexpectedly, the file may be damaged: b.h5")
        << QStringList() << "sent a line that only the converter may write";
    // The invisible character is spelled out as an escape, so the line can't pass for the front
    // end's own and is let through as a note.
    QTest::newRow("zero-width characters do not hide a forged line")
        << logLine(LogEntry::Severity::Info, QString::fromUtf8("Read\u200Bing file: b.h5"))
        << QStringList{"log Note: Read\\u200bing file: b.h5"} << QString();
    // Of 5, 5, 4 and 6 only the first 5 and the 6 pass, since each must exceed the highest before
    // it.
    QTest::newRow("progress that repeats is no news; that goes back is no news either")
        << WorkerProtocol::progressReply(5, 10).encode() + WorkerProtocol::progressReply(5, 10).encode()
                   + WorkerProtocol::progressReply(4, 10).encode() + WorkerProtocol::progressReply(6, 10).encode()
        << QStringList{"progress 5/10", "progress 6/10"} << QString();
    QTest::newRow("progress beyond its total")
        << WorkerProtocol::progressReply(11, 10).encode() << QStringList() << "sent impossible progress";
    QTest::newRow("negative progress")
        << WorkerProtocol::progressReply(-1, 10).encode() << QStringList() << "sent impossible progress";
    QTest::newRow("a whole result") << result(0) << QStringList{"finished"} << QString();
    QTest::newRow("fewer than no lost sweeps") << result(-1) << QStringList() << "sent an impossible result";
    // The channel count stays 2 while the encoded list is cut to one name. The replacement relies
    // on the names being encoded without spaces between them.
    QTest::newRow("names that do not match the channels")
        << result(0, 2).replace("[\"Vm\",\"Vm\"]", "[\"Vm\"]") << QStringList() << "sent an impossible result";
    // The whole result behind the bad progress would pass on its own, as an earlier row shows.
    QTest::newRow("nothing is read after the worker broke the protocol")
        << WorkerProtocol::progressReply(11, 10).encode() + result(0) << QStringList() << "sent impossible progress";
}

// Each reply is checked once, where it is read: what passes is news in the
// front end's terms, and what breaks the protocol ends the request.
void TestWorkerProtocol::repliesAreCheckedOnce()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, passed);
    QFETCH(QString, broken);
    WorkerProtocol::ReplyReader reader;
    // The request is for a.h5 while the forged lines name b.h5, so refusing them does not depend
    // on the requested name.
    reader.start(WorkerProtocol::convertRequest({"/data/a.h5"}));
    // In pieces, as a pipe gives them.
    QStringList read;
    // Seven bytes at a time split replies at arbitrary places. The inner loop drains the reader
    // after each piece, as one piece may complete a reply or none, and pieces keep coming after a
    // break.
    for (int at = 0; at < sent.size(); at += 7) {
        reader.append(sent.mid(at, 7));
        Message reply;
        while (reader.next(reply)) {
            if (reply.type == Message::Type::Log)
                read.append("log " + reply.entry.text);
            else if (reply.type == Message::Type::Progress)
                read.append(QString("progress %1/%2").arg(reply.done).arg(reply.total));
            else
                read.append("finished");
        }
    }
    QCOMPARE(read, passed);
    QCOMPARE(reader.broken(), broken);
}

// A line may be as long as 16 MB and no longer: past that, the request ends
// before the worker's next line feed, and a line's words are cut with a mark.
void TestWorkerProtocol::longLinesEndTheRequest()
{
    WorkerProtocol::ReplyReader reader;
    reader.start(WorkerProtocol::convertRequest({"/data/a.h5"}));
    reader.append(logLine(LogEntry::Severity::Error, "Error: " + QString(200000, 'x')));
    Message reply;
    QVERIFY(reader.next(reply));
    // "Error: " adds 7 characters to the 200000, hence 200007. The mark comes on top of the
    // characters kept, so the text ends up longer than maxLogChars by the mark's length.
    const QString mark = QString::fromUtf8("\u2026 [cut: %1 more characters]").arg(200007 - WorkerProtocol::maxLogChars);
    QCOMPARE(reply.entry.text.size(), WorkerProtocol::maxLogChars + mark.size());
    QVERIFY(reply.entry.text.endsWith(mark));
    // Cut once, a line is not cut again.
    QCOMPARE(LogText::cut(reply.entry.text, WorkerProtocol::maxLogChars), reply.entry.text);

    // One byte over the limit and no line feed: the reader must give up on length alone and let go
    // of the bytes it held.
    reader.append(QByteArray(WorkerProtocol::maxLineBytes + 1, 'x'));
    QVERIFY(!reader.next(reply));
    QCOMPARE(reader.broken(), QString("sent a line longer than 16 MB"));
    QCOMPARE(reader.pendingBytes(), 0);
}

QTEST_GUILESS_MAIN(TestWorkerProtocol)
#include "tst_workerProtocol.moc"
