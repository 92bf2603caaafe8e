#include "ui/SweepStart.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cmath>

QString sweepStartText(const PreviewEnvelope &envelope, int sweep)
{
    const double start = envelope.sweeps.value(sweep).startTime;
    if (std::isnan(start))
        return QString();
    const QString after = QCoreApplication::translate("PreviewWindow", "%1 s after the run began").arg(start, 0, 'f', 3);
    const QVector<double> &c = envelope.runStart;
    if (!PreviewEnvelope::isClock(c))
        return QCoreApplication::translate("PreviewWindow", "started %1").arg(after);
    // The rig's own wall clock, whose zone the recording does not say:
    // counted on as it stands, without a zone's changes.
    const QDateTime runStart(QDate(int(c.at(0)), int(c.at(1)), int(c.at(2))), QTime(int(c.at(3)), int(c.at(4))),
                             Qt::UTC);
    const QDateTime began = runStart.addMSecs(std::llround((c.at(5) + start) * 1000));
    return QCoreApplication::translate("PreviewWindow", "started %1, %2")
            .arg(began.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), after);
}
