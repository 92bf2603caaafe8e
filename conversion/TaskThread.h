#ifndef TASKTHREAD_H
#define TASKTHREAD_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One thread kept from task to task: started once, when first needed or
// beforehand (a confined process may start no thread later), it runs one
// task at a time.
class TaskThread
{
public:
    TaskThread() = default;
    ~TaskThread();
    TaskThread(const TaskThread &) = delete;
    TaskThread &operator=(const TaskThread &) = delete;

    // Starts the thread unless it runs; false when the system gives none.
    bool start();
    // Runs task on the thread, returning at once; false, and nothing run,
    // without a thread.
    bool run(const std::function<void()> &task);
    // Waits until the task given last has returned.
    void wait();

private:
    void serve();

    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;
    bool busy = false;
    bool stopping = false;
};

#endif
