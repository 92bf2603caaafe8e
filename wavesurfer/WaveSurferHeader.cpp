#include "ui/FileConverter.h"

bool FileConverter::reportReaderError()
{
    if (reader.hasError())
        append(reader.lastError());
    return reader.hasError();
}

bool FileConverter::readHeader()
{
    return false;
}
