#include "ui/FileConverter.h"

bool FileConverter::writeDocument()
{
    return false;
}

void FileConverter::writeSweepColumns()
{
}
