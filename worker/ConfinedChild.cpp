#include "worker/ConfinedChild.h"

#include "platform/ForkedChild.h"
#include "platform/Sandbox.h"

#include <cstdlib>

namespace {
// The one server of the child, for its cancel signal.
RequestServer *confinedServer = nullptr;
}

// Its threads start between the two steps of confinement: once the filter is
// in place, none may start.
void ConfinedChild::serve(const WorkerProtocol::Message &request, const WorkerFiles &files,
                          const QByteArray &filter, bool confine, const RequestServer::FaultHandler &faultHandler)
{
    static RequestServer server;
    server.setFaultHandler(faultHandler);
    server.conversionEngine().prepare(request.request);
    QString problem = confine ? Sandbox::closeFileSystem() : QString();
    if (ConversionEngine::readsAhead(files.inputBytes))
        server.conversionEngine().startThreads();
    confinedServer = &server;
    ForkedChild::whenAskedToCancel([] { confinedServer->cancel(); });
    if (confine && problem.isEmpty())
        problem = Sandbox::loadFilter(filter);
    if (!problem.isEmpty()) {
        server.send(WorkerProtocol::logReply({LogLine::fact(LogLine::Kind::NotConfined, {}, problem)}));
        server.send(WorkerProtocol::failedReply());
    } else {
        server.serve(request, &files);
    }
    // Reported in full: nothing of a forked child needs tearing down.
    std::_Exit(0);
}
