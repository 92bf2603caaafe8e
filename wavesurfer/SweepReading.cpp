#include "ui/FileConverter.h"

bool FileConverter::readSweep(const QString &)
{
    return false;
}
