#include "cli/BatchReport.h"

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

}

class TestBatchReport : public QObject
{
    Q_OBJECT

private slots:
    void progressLineLeavesNoScraps();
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

QTEST_GUILESS_MAIN(TestBatchReport)
#include "tst_batchReport.moc"
