#ifndef BYTECOUNTER_H
#define BYTECOUNTER_H

#include <QIODevice>

// A device that keeps nothing and counts how far it was written, seeks past
// the end included: the size a file would have.
class ByteCounter : public QIODevice
{
public:
    bool open(OpenMode mode) override;
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    qint64 end = 0;
};

#endif
