#include "ui/FileConverter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FileConverter window;
    window.show();
    return app.exec();
}
