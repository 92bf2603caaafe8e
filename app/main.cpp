#include "ui/FileConverter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The settings store, and so the conversion counter, is keyed by this identity.
    QCoreApplication::setOrganizationName("Stelvar Dizazedodi");
    QCoreApplication::setOrganizationDomain("stelvar-dizazedodi.org");
    QCoreApplication::setApplicationName("StelvarFileConverter");

    FileConverter window;
    window.show();
    return app.exec();
}
