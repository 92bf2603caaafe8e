#include "ui/PreviewWindow.h"

#include "ui/TraceView.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

PreviewWindow::PreviewWindow(const QString &workerProgram, QWidget *parent)
    : QWidget(parent, Qt::Window), worker(new WorkerClient(workerProgram, this)), traceView(new TraceView(this)),
      previousButton(new QPushButton(tr("&Previous Sweep"), this)),
      nextButton(new QPushButton(tr("&Next Sweep"), this)), wholeButton(new QPushButton(tr("&Whole Sweep"), this)),
      overlayBox(new QCheckBox(tr("&Overlay sweeps"), this)), statusLabel(new QLabel(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    resize(900, 600);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(previousButton);
    buttons->addWidget(nextButton);
    buttons->addWidget(wholeButton);
    buttons->addWidget(overlayBox);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(traceView, 1);
    layout->addWidget(statusLabel);
    statusLabel->setTextFormat(Qt::PlainText);
    previousButton->setToolTip(tr("Page Up"));
    nextButton->setToolTip(tr("Page Down"));
    wholeButton->setToolTip(tr("Home, or a double click on the traces"));
    traceView->setToolTip(tr("Wheel or + and -: zoom; drag or Left and Right: move"));

    connect(previousButton, &QPushButton::clicked, this, &PreviewWindow::previousSweep);
    connect(nextButton, &QPushButton::clicked, this, &PreviewWindow::nextSweep);
    connect(wholeButton, &QPushButton::clicked, this, &PreviewWindow::showWholeSweep);
    connect(overlayBox, &QCheckBox::toggled, this, &PreviewWindow::setOverlay);
    connect(traceView, &TraceView::rangeRequested, this, &PreviewWindow::showRange);
    connect(traceView, &TraceView::widthChanged, this, [this] {
        if (!path.isEmpty() && traceView->envelope().width != traceView->traceWidth())
            requestPreview();
    });
    connect(worker, &WorkerClient::logged, this, [this](const LogEntry &entry) {
        if (entry.severity == LogEntry::Severity::Error || entry.severity == LogEntry::Severity::Warning)
            statusLabel->setText(entry.text);
    });
    connect(worker, &WorkerClient::finished, this, &PreviewWindow::finished);
    updateTitle();
}

void PreviewWindow::open(const QString &recording, bool includeDigital)
{
    path = recording;
    digital = includeDigital;
    currentSweep = 0;
    sweepCount = 0;
    traceView->setEnvelope(PreviewEnvelope());
    showRange(0, 0);
}

void PreviewWindow::setFaultForTesting(WorkerProtocol::Fault fault)
{
    nextFault = fault;
}

void PreviewWindow::previousSweep()
{
    if (currentSweep > 0 && !overlayBox->isChecked()) {
        --currentSweep;
        showRange(0, 0);
    }
}

void PreviewWindow::nextSweep()
{
    if (currentSweep + 1 < sweepCount && !overlayBox->isChecked()) {
        ++currentSweep;
        showRange(0, 0);
    }
}

void PreviewWindow::showWholeSweep()
{
    showRange(0, 0);
}

void PreviewWindow::setOverlay(bool overlay)
{
    overlayBox->setChecked(overlay);
    showRange(0, 0);
}

void PreviewWindow::showRange(qint64 first, qint64 count)
{
    firstScan = first;
    scans = count;
    requestPreview();
}

// The newest view wins: one being worked out is cancelled, and this one
// starts when it has ended.
void PreviewWindow::requestPreview()
{
    updateTitle();
    if (path.isEmpty())
        return;
    statusLabel->setText(tr("Reading..."));
    if (worker->isBusy()) {
        pending = true;
        worker->cancel();
        return;
    }
    startRequest();
}

void PreviewWindow::startRequest()
{
    pending = false;
    PreviewRequest request;
    request.input = path;
    request.displayName = QFileInfo(path).fileName();
    request.digital = digital;
    request.overlay = overlayBox->isChecked();
    request.firstSweep = request.overlay ? 0 : currentSweep;
    request.sweeps = request.overlay ? qMax(sweepCount, 1) : 1;
    request.firstScan = firstScan;
    request.scans = scans;
    request.width = traceView->traceWidth();
    worker->setFaultForTesting(nextFault);
    nextFault = WorkerProtocol::Fault::None;
    worker->preview(request);
}

void PreviewWindow::finished(const ConversionResult &result)
{
    if (pending) {
        startRequest();
        return;
    }
    if (result.outcome != ConversionOutcome::Converted) {
        if (result.outcome == ConversionOutcome::Failed) {
            if (statusLabel->text() == tr("Reading..."))
                statusLabel->setText(tr("The recording could not be read."));
            emit previewFailed();
        }
        return;
    }
    const bool firstLook = sweepCount == 0;
    sweepCount = result.preview.sweepCount;
    traceView->setEnvelope(result.preview);
    statusLabel->setText(tr("%1 to %2 s")
                                 .arg(result.preview.firstScan / result.preview.sampleRate)
                                 .arg((result.preview.firstScan + result.preview.scans) / result.preview.sampleRate));
    updateTitle();
    // The first look at a recording of many sweeps can overlay them all.
    if (firstLook && overlayBox->isChecked()) {
        requestPreview();
        return;
    }
    emit previewShown();
}

void PreviewWindow::updateTitle()
{
    const QString name = path.isEmpty() ? tr("Preview") : QFileInfo(path).fileName();
    const bool overlay = overlayBox->isChecked();
    previousButton->setEnabled(!overlay && currentSweep > 0);
    nextButton->setEnabled(!overlay && currentSweep + 1 < sweepCount);
    if (sweepCount == 0)
        setWindowTitle(name);
    else if (overlay)
        setWindowTitle(tr("%1 - %2 sweeps overlaid").arg(name).arg(sweepCount));
    else
        setWindowTitle(tr("%1 - sweep %2 of %3").arg(name).arg(currentSweep + 1).arg(sweepCount));
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_PageUp)
        previousSweep();
    else if (event->key() == Qt::Key_PageDown)
        nextSweep();
    else
        QWidget::keyPressEvent(event);
}

void PreviewWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// A recording dropped here replaces the one shown.
void PreviewWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    open(urls.first().toLocalFile(), digital);
}
