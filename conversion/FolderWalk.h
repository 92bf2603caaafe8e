#ifndef FOLDERWALK_H
#define FOLDERWALK_H

#include <QStringList>

// The recordings below a folder, shared by the window and the tool so that a
// folder converts the same files whichever front end is given it.
namespace FolderWalk {

// The paths, relative to the folder, of every file below it whose name ends
// in ".h5", in name order. Hidden files and folders are left out; links to
// folders are followed, but a folder reached twice is walked once.
QStringList recordingsBelow(const QString &folder);

}

#endif
