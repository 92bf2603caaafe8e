#ifndef CONFINEDCHILD_H
#define CONFINEDCHILD_H

#include "worker/RequestServer.h"

// The child a worker forks for one request: it confines itself, serves the
// request through the descriptors its host opened, cancels when the host
// signals it, and ends. A child that cannot be confined converts nothing.
namespace ConfinedChild {

[[noreturn]] void serve(const WorkerProtocol::Message &request, const WorkerFiles &files, const QByteArray &filter,
                        bool confine, const RequestServer::FaultHandler &faultHandler);

}

#endif
