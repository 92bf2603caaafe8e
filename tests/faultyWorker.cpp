// A conversion worker for tests: it honours the fault that a convert request
// names, which a release worker ignores, by crashing or stalling with the
// document open and partly written.

#include "worker/WorkerHost.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    WorkerHost host;
    host.setFaultHandler([](WorkerProtocol::Fault fault) {
        if (fault == WorkerProtocol::Fault::Crash)
            std::abort();
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
    return host.run();
}
