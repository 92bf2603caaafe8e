/*
 * Runs tasks one after another on a thread that sleeps in serve() between them; busy, guarded by
 * the mutex, marks a task from run() until it has returned.
 */
#include "conversion/TaskThread.h"

#include <system_error>

TaskThread::~TaskThread()
{
    if (!thread.joinable())
        return;
    // serve() looks at stopping before busy, so a task not yet begun would otherwise be dropped.
    wait();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

bool TaskThread::start()
{
    if (thread.joinable())
        return true;
    try {
        thread = std::thread([this] { serve(); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

bool TaskThread::run(const std::function<void()> &work)
{
    if (!start())
        return false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The task before must have returned: serve() clears task and busy after it, which would
        // drop one given meanwhile.
        task = work;
        busy = true;
    }
    changed.notify_all();
    return true;
}

void TaskThread::wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return !busy; });
}

void TaskThread::serve()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || busy; });
        if (stopping)
            return;
        const std::function<void()> work = task;
        lock.unlock();
        work();
        lock.lock();
        task = nullptr;
        busy = false;
        changed.notify_all();
    }
}
