#include "worker/WorkerSession.h"

#include "conversion/Conversion.h"

#include "platform/Sandbox.h"

#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

// About 20 progress messages a second.
const qint64 progressInterval = 50;
// After its input closes, the worker waits this long for a cancelled
// conversion before it ends regardless.
const auto endGrace = std::chrono::seconds(2);

QString outputOf(const WorkerProtocol::Message &request)
{
    return request.request.output.isEmpty() ? Conversion::outputPathFor(request.request.input)
                                            : request.request.output;
}

bool readLine(std::FILE *file, QByteArray &line)
{
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n')
            return true;
        line.append(char(c));
    }
    return !line.isEmpty();
}

} // namespace

WorkerSession::WorkerSession(std::FILE *input, std::FILE *output)
    : input(input), output(output)
{
    engine.setLogSink([this](const LogEntry &entry) { send(WorkerProtocol::logReply(entry)); });
    engine.setProgressSink([this](qint64 done, qint64 total) { reportProgress(done, total); });
}

WorkerSession::~WorkerSession()
{
    cancel();
    waitForConversion();
}

int WorkerSession::run()
{
    QByteArray line;
    while (readLine(input, line)) {
        const WorkerProtocol::Message request = WorkerProtocol::Message::decode(line);
        if (request.type == WorkerProtocol::Message::Type::Convert
            || request.type == WorkerProtocol::Message::Type::Info)
            start(request);
        else if (request.type == WorkerProtocol::Message::Type::Cancel)
            cancel();
    }
    endAfterInputClosed();
    return 0;
}

// A fault exploited in the HDF5 library can then do little harm: the worker
// reads only its input and writes only in its output's folder, so it serves
// one file. Where nothing confines it, it may serve many.
void WorkerSession::confineTo(const WorkerProtocol::Message &request)
{
    confined = Sandbox::available();
    QStringList writableFolders;
    if (request.type == WorkerProtocol::Message::Type::Convert)
        writableFolders.append(QFileInfo(outputOf(request)).absolutePath());
    Sandbox::confineWorker({request.request.input}, writableFolders);
}

void WorkerSession::start(const WorkerProtocol::Message &request)
{
    if (confined) {
        send(WorkerProtocol::logReply({LogEntry::Severity::Error, "Error: a worker converts only one file"}));
        send(WorkerProtocol::finishedReply(ConversionResult()));
        return;
    }
    confineTo(request);
    // The front end asks for one file at a time; a second request waits.
    waitForConversion();
    // A cancel that came after the last file ended is not meant for this one.
    engine.clearCancel();
    converting = true;
    try {
        conversion = std::thread([this, request] {
            if (request.type == WorkerProtocol::Message::Type::Info)
                inspect(request);
            else
                convert(request);
            converting = false;
            // Reported in full: nothing of a forked child needs tearing down.
            if (endingAfterFile)
                std::_Exit(0);
        });
    } catch (const std::system_error &error) {
        // Without its thread the file fails for what it is, not as damaged.
        converting = false;
        send(WorkerProtocol::logReply({LogEntry::Severity::Error,
                                       QString("Error: the conversion could not start: %1")
                                               .arg(QString::fromLocal8Bit(error.what()))}));
        send(WorkerProtocol::finishedReply(ConversionResult()));
    }
}

void WorkerSession::convert(const WorkerProtocol::Message &request)
{
    fault = request.fault;
    sinceProgress.invalidate();
    ConversionResult result = engine.convert(request.request);
    if (result.outcome == ConversionOutcome::Converted)
        result.documentBytes = QFileInfo(outputOf(request)).size();
    send(WorkerProtocol::finishedReply(result));
}

// Converted, with the facts, when the header could be read.
void WorkerSession::inspect(const WorkerProtocol::Message &request)
{
    ConversionResult result;
    result.facts = engine.inspect(request.request);
    if (result.facts.ok)
        result.outcome = ConversionOutcome::Converted;
    send(WorkerProtocol::finishedReply(result));
}

void WorkerSession::cancel()
{
    engine.cancel();
}

void WorkerSession::endAfterFile()
{
    endingAfterFile = true;
}

void WorkerSession::setFaultHandler(const FaultHandler &handler)
{
    faultHandler = handler;
}

void WorkerSession::reportProgress(qint64 done, qint64 total)
{
    if (done == total || !sinceProgress.isValid() || sinceProgress.elapsed() >= progressInterval) {
        send(WorkerProtocol::progressReply(done, total));
        sinceProgress.start();
    }
    if (faultHandler && fault != WorkerProtocol::Fault::None)
        faultHandler(fault);
}

// Each message is written whole and at once, whichever thread sends it.
void WorkerSession::send(const WorkerProtocol::Message &message)
{
    const QByteArray bytes = message.encode();
    const std::lock_guard<std::mutex> lock(outputMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), output);
    std::fflush(output);
}

void WorkerSession::waitForConversion()
{
    if (conversion.joinable())
        conversion.join();
}

// A front end that closed the input, or died, wants no more: cancel and end,
// without waiting long for a conversion stuck in the library.
void WorkerSession::endAfterInputClosed()
{
    cancel();
    const auto deadline = std::chrono::steady_clock::now() + endGrace;
    while (converting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (converting)
        std::_Exit(1);
    waitForConversion();
}
