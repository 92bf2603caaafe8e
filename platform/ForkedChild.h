#ifndef FORKEDCHILD_H
#define FORKEDCHILD_H

#include <QByteArray>

// A copy of this process, forked to serve one request with the descriptors
// this process opened for it and nothing else, while this process stays free
// to judge what it sends. The child's standard output is a pipe to this
// process, its descriptors 3 and 4 the request's files; every other
// descriptor but standard error is closed, standard input too. Where the
// system cannot fork, available() says so and nothing else is to be called.
class ForkedChild
{
public:
    static const int inputDescriptor = 3;
    static const int documentDescriptor = 4;

    // What the child may take: a larger file fails a write, more processor
    // time ends it.
    struct Limits
    {
        qint64 fileBytes = -1;
        int cpuSeconds = -1;
    };

    ForkedChild() = default;
    ~ForkedChild();
    ForkedChild(const ForkedChild &) = delete;
    ForkedChild &operator=(const ForkedChild &) = delete;

    static bool available();

    enum class Side { Parent, Child, Failed };
    // Fork only while no other thread holds a lock: the child gets only the
    // calling thread. input and document may be -1.
    Side start(int input, int document, const Limits &limits);

    // Parent: asks the child to cancel, by a signal, so that the child needs
    // no thread of its own to listen. Asked before the child is ready for
    // it, the child is asked as soon as it is.
    void askToCancel();
    // Child: cancel is called, from a signal handler, when the parent asks;
    // it may only do what a signal handler may.
    static void whenAskedToCancel(void (*cancel)());

    // Parent: waits until this process's standard input (when watched) or
    // the child's replies have bytes to read, or reached their end, or for at
    // most milliseconds when that is not negative (then neither is ready).
    struct Ready
    {
        bool input = false;
        bool replies = false;
    };
    Ready wait(bool watchInput, int milliseconds = -1) const;
    // Up to maxBytes of this process's standard input, or of the child's
    // replies; empty at their end.
    static QByteArray readInput(int maxBytes);
    QByteArray readReplies(int maxBytes);

    // Parent: ends the child, whatever it does, and returns how it ended;
    // ended() tells the status apart.
    int stop();
    // Parent: waits for a child whose replies ended.
    int reap();
    static bool endedNormally(int status);
    // Ends this process the way the child ended, so that whoever watches it
    // sees the child's end: killed by the same signal, or failed.
    [[noreturn]] static void endAlike(int status);

private:
    void closeFds();

    qint64 pid = -1;
    int replyFd = -1;
};

#endif
