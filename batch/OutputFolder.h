#ifndef OUTPUTFOLDER_H
#define OUTPUTFOLDER_H

#include <QString>

// The folder of --output-dir, made ready before any file so that a folder
// that cannot be used fails the run once rather than every file.
class OutputFolder
{
public:
    // Creates the folder when missing and tries a write into it. Returns the
    // line that says why it cannot be used, with the system's reason, or nothing.
    static QString prepare(const QString &path);
};

#endif
