#ifndef FORKEDCHILD_H
#define FORKEDCHILD_H

#include <QByteArray>

// A copy of this process, forked to serve one request and confine itself to
// it, while this process stays free to serve the next. The child reads its
// requests on standard input, a pipe from this process; its standard output
// is this process's. Where the system cannot fork, available() says so and
// nothing else is to be called.
class ForkedChild
{
public:
    ForkedChild() = default;
    ~ForkedChild();
    ForkedChild(const ForkedChild &) = delete;
    ForkedChild &operator=(const ForkedChild &) = delete;

    static bool available();

    enum class Side { Parent, Child, Failed };
    // Fork only while no other thread holds a lock: the child gets only the
    // calling thread.
    Side start();
    bool isRunning() const;
    // Parent: passes bytes to the child's standard input.
    void send(const QByteArray &bytes);

    // Parent: waits until standard input has bytes to read or the child ends.
    // True for input.
    bool waitForInputOrEnd() const;
    // Parent: up to maxBytes of standard input; empty at its end.
    static QByteArray readInput(int maxBytes);

    // Parent: closes the child's standard input, waits for it to end and
    // ends this process the same way when the child was killed by a signal
    // or failed, so that whoever watches this process sees the child's end.
    void finish();

private:
    void closeFds();

    qint64 pid = -1;
    int requestFd = -1;
    // Reaches its end when the child has ended: the child holds the only
    // write end, which its end closes.
    int endFd = -1;
};

#endif
