#include "plot/PlotModule.h"

#include "plot/TracePlot.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

namespace {

// The same font on every run, whatever the desktop's settings: pictures of
// the same recording are the same bytes.
QFont pictureFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QRect plotArea(const QSize &size, int titleHeight)
{
    return QRect(QPoint(0, titleHeight), QSize(size.width(), size.height() - titleHeight));
}

int titleHeight()
{
    return 2 * QFontMetrics(pictureFont()).height();
}

QtMessageHandler earlierHandler = nullptr;

// Starting Qt Gui looks for its settings in the runtime folder too, and says
// so where cron, ssh or a cluster's jobs set none; the tool prints only
// what it means to, so that one note is dropped and everything else passes.
void withoutRuntimeFolderNote(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    earlierHandler(type, context, message);
}

} // namespace

extern "C" {

Q_DECL_EXPORT QCoreApplication *stelvarPlotApplication(int &argc, char **argv)
{
#ifndef Q_OS_WIN
    // A cluster node has no display: draw offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    earlierHandler = qInstallMessageHandler(withoutRuntimeFolderNote);
    auto *application = new QGuiApplication(argc, argv);
    qInstallMessageHandler(earlierHandler);
    return application;
}

Q_DECL_EXPORT int stelvarPlotTraceWidth(const QSize &size)
{
    return TracePlot(pictureFont()).traceArea(plotArea(size, titleHeight())).width();
}

Q_DECL_EXPORT bool stelvarPlotWritePicture(const PreviewEnvelope &envelope, const QString &title,
                                           const QSize &size, const QString &path, QString &problem)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        problem = QStringLiteral("not enough memory for the picture");
        return false;
    }
    {
        QPainter painter(&image);
        painter.setFont(pictureFont());
        painter.fillRect(image.rect(), Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(QRect(8, 0, size.width() - 16, titleHeight()), Qt::AlignLeft | Qt::AlignVCenter, title);
        TracePlot(pictureFont()).draw(painter, plotArea(size, titleHeight()), envelope);
    }
    // Written whole or not at all, as a document is.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        problem = file.errorString();
        return false;
    }
    return true;
}

} // extern "C"
