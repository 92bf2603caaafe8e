/*
 * Shows the sweeps of one recording as traces, which a worker process reads and returns as an
 * envelope made for the view's width. Changes of sweep, range, overlay, digital channels or width
 * are stored in fields and then go through requestPreview(). One request runs at a time: a newer
 * view cancels it and is started from finished(). The envelope that finished() gives to the trace
 * view is what the title, scroll bar, channel menu and exports read afterwards. Until open() has
 * set a path, requests do nothing.
 */
#include "ui/PreviewWindow.h"

#include "ui/SweepStart.h"
#include "ui/TraceView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

// Labels and menus show names from the file as they are.
QString actionText(const QString &name)
{
    // A single ampersand would mark a shortcut letter and vanish: "I&V" has to be passed on as
    // "I&&V".
    QString text = name;
    return text.replace('&', QStringLiteral("&&"));
}

// Quotes a field only if a comma, a quote or a line feed would break its row, and doubles the
// quotes inside: say "x" becomes "say ""x""".
QString csvField(const QString &text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n'))
        return text;
    return '"' + QString(text).replace('"', QStringLiteral("\"\"")) + '"';
}

// A button that opens menu at once.
void addMenuButton(QToolBar *bar, QMenu *menu)
{
    // The bar makes the button when the action is added, so it can be looked up only afterwards.
    bar->addAction(menu->menuAction());
    if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(menu->menuAction())))
        button->setPopupMode(QToolButton::InstantPopup);
}

} // namespace

PreviewWindow::PreviewWindow(const QString &workerProgram, QWidget *parent)
    : QWidget(parent, Qt::Window), worker(new WorkerClient(workerProgram, this)), traceView(new TraceView(this)),
      toolBar(new QToolBar(this)), sweepBox(new QSpinBox(this)), sweepLabel(new QLabel(this)),
      scrollBar(new QScrollBar(Qt::Horizontal, this)), readoutLabel(new QLabel(this)), pointerLabel(new QLabel(this)),
      statusLabel(new QLabel(this)), channelMenu(new QMenu(tr("C&hannels"), this))
{
    // Closing deletes the window together with its children, the worker client included, so a
    // pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    resize(900, 600);
    createActions();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolBar);
    layout->addWidget(sweepLabel);
    layout->addWidget(traceView, 1);
    layout->addWidget(scrollBar);
    layout->addWidget(readoutLabel);
    layout->addWidget(pointerLabel);
    layout->addWidget(statusLabel);
    for (QLabel *label : {sweepLabel, readoutLabel, pointerLabel, statusLabel}) {
        // Sweep names and log texts come from outside; as plain text, a "<" in them is shown and
        // not read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Making text selectable gives a label click focus, so the policy has to be set after the
        // flags.
        label->setFocusPolicy(Qt::NoFocus);
    }
    readoutLabel->hide();
    // The keys are the traces': nothing else keeps the focus after a click.
    scrollBar->setFocusPolicy(Qt::NoFocus);
    // The box needs the focus to be typed in; the editingFinished connection below hands it back
    // to the traces.
    sweepBox->setFocusPolicy(Qt::ClickFocus);
    traceView->setToolTip(tr("Wheel or + and -: zoom; drag, Shift+wheel or Left and Right: move;\n"
                             "Ctrl+wheel or drag on its axis: a channel's values; Shift+drag: zoom to a rectangle"));
    setFocusProxy(traceView);
    traceView->setFocus();

    connect(traceView, &TraceView::rangeRequested, this, &PreviewWindow::showRange);
    // An envelope holds one set of values per column, so a new width needs a new request. A width
    // it already has does not.
    connect(traceView, &TraceView::widthChanged, this, [this] {
        if (!path.isEmpty() && traceView->envelope().width != traceView->traceWidth())
            requestPreview();
    });
    connect(traceView, &TraceView::pointerMoved, pointerLabel, &QLabel::setText);
    connect(traceView, &TraceView::cursorsMoved, this, &PreviewWindow::updateReadout);
    // Slider values count units of scrollUnit scans, so they are multiplied back here. The length
    // of the view stays the same; only its start moves.
    connect(scrollBar, &QScrollBar::sliderMoved, this, [this](int value) {
        traceView->showScans(qint64(value) * scrollUnit, traceView->envelope().scans);
    });
    // Covers steps and pages. The signal comes before the bar's value follows, so the new place is
    // read from sliderPosition(). SliderMove is left out because sliderMoved above already handles
    // it, and a drag would otherwise ask twice.
    connect(scrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            traceView->showScans(qint64(scrollBar->sliderPosition()) * scrollUnit, traceView->envelope().scans);
    });
    // The box counts from 1, the sweeps from 0. Giving the focus away emits the signal again,
    // which is harmless: goToSweep() ignores the sweep that is already current.
    connect(sweepBox, &QSpinBox::editingFinished, this, [this] {
        goToSweep(sweepBox->value() - 1);
        traceView->setFocus();
    });
    // The latest warning or error replaces the status text, and finished() relies on that to tell
    // whether a failure was explained. An error is also kept in problem, to be shown in place of a
    // missing picture.
    connect(worker, &WorkerClient::logged, this, [this](const LogEntry &entry) {
        if (entry.severity == LogEntry::Severity::Error || entry.severity == LogEntry::Severity::Warning) {
            statusLabel->setText(entry.text);
            if (entry.severity == LogEntry::Severity::Error)
                problem = entry.text;
        }
    });
    connect(worker, &WorkerClient::previewed, this, &PreviewWindow::finished);
    updateTitle();
}

// Makes an action with a key and connects it to a slot of this window. With a null bar the action
// has its key but no button.
QAction *PreviewWindow::addAction(QToolBar *bar, const QString &text, const QKeySequence &key,
                                  void (PreviewWindow::*slot)())
{
    auto *action = new QAction(text, this);
    action->setShortcut(key);
    // Cuts the text at a tab and drops the mnemonic mark, so "&Next" becomes "Next" followed by
    // its key in parentheses.
    action->setToolTip(text.split('\t').first().remove('&') + " (" + key.toString(QKeySequence::NativeText) + ")");
    connect(action, &QAction::triggered, this, slot);
    if (bar)
        bar->addAction(action);
    // Registered with the window too, so the key does not depend on the bar. The call is qualified
    // because the addAction() declared here hides the inherited one.
    QWidget::addAction(action);
    return action;
}

// The start state is set before the caller connects toggled, so no slot hears of it: whatever the
// toggle controls has to start in the same state by itself.
QAction *PreviewWindow::addToggle(QToolBar *bar, const QString &text, const QKeySequence &key, bool checked)
{
    auto *action = new QAction(text, this);
    action->setShortcut(key);
    action->setCheckable(true);
    action->setChecked(checked);
    action->setToolTip(QString(text).remove('&') + " (" + key.toString(QKeySequence::NativeText) + ")");
    bar->addAction(action);
    QWidget::addAction(action);
    return action;
}

// A tool bar keeps what does not fit behind its arrow; every action has a
// key, which works wherever the focus is in this window.
void PreviewWindow::createActions()
{
    toolBar->setFocusPolicy(Qt::NoFocus);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    firstAction = addAction(toolBar, tr("First"), QKeySequence(Qt::CTRL + Qt::Key_Home), &PreviewWindow::firstSweep);
    previousAction = addAction(toolBar, tr("&Previous"), QKeySequence(Qt::Key_PageUp), &PreviewWindow::previousSweep);
    sweepBox->setPrefix(tr("sweep "));
    // The number of sweeps is unknown until the first envelope; updateTitle() then widens the
    // range.
    sweepBox->setRange(1, 1);
    sweepBox->setToolTip(tr("Go to a sweep: type its number and Enter (Ctrl+G)"));
    toolBar->addWidget(sweepBox);
    nextAction = addAction(toolBar, tr("&Next"), QKeySequence(Qt::Key_PageDown), &PreviewWindow::nextSweep);
    lastAction = addAction(toolBar, tr("Last"), QKeySequence(Qt::CTRL + Qt::Key_End), &PreviewWindow::lastSweep);
    toolBar->addSeparator();
    addAction(toolBar, tr("&Whole Sweep"), QKeySequence(Qt::Key_Home), &PreviewWindow::showWholeSweep);
    overlayAction = addToggle(toolBar, tr("&Overlay"), QKeySequence(Qt::Key_O), false);
    connect(overlayAction, &QAction::toggled, this, &PreviewWindow::setOverlay);
    lockAction = addToggle(toolBar, tr("&Lock Y"), QKeySequence(Qt::Key_L), true);
    connect(lockAction, &QAction::toggled, traceView, &TraceView::setValuesLocked);
    cursorsAction = addToggle(toolBar, tr("&Cursors"), QKeySequence(Qt::Key_C), false);
    connect(cursorsAction, &QAction::toggled, traceView, &TraceView::setCursorsShown);
    digitalAction = addToggle(toolBar, tr("&Digital"), QKeySequence(Qt::Key_D), false);
    connect(digitalAction, &QAction::toggled, this, &PreviewWindow::setDigital);
    addMenuButton(toolBar, channelMenu);
    createExportMenu(toolBar);
    // Comes after the toggles and the channel menu are made, since the context menu takes over the
    // same actions.
    createViewActions();
    // Has no text and no button: it exists for its key. Selecting the number lets the user type
    // over it at once.
    auto *goTo = new QAction(this);
    goTo->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_G));
    connect(goTo, &QAction::triggered, this, [this] {
        sweepBox->setFocus();
        sweepBox->selectAll();
    });
    QWidget::addAction(goTo);
    auto *close = new QAction(this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL + Qt::Key_W)});
    connect(close, &QAction::triggered, this, &QWidget::close);
    QWidget::addAction(close);
}

// The view's own, in its context menu with the tool bar's.
void PreviewWindow::createViewActions()
{
    const struct
    {
        QString text;
        QKeySequence key;
        void (TraceView::*slot)();
    } entries[] = {
        {tr("Zoom In"), QKeySequence(Qt::Key_Plus), &TraceView::zoomIn},
        {tr("Zoom Out"), QKeySequence(Qt::Key_Minus), &TraceView::zoomOut},
        {tr("Move Left"), QKeySequence(Qt::Key_Left), &TraceView::panLeft},
        {tr("Move Right"), QKeySequence(Qt::Key_Right), &TraceView::panRight},
        {tr("&Fit All Channels"), QKeySequence(Qt::Key_F), &TraceView::fitAll},
    };
    for (const auto &entry : entries) {
        auto *action = new QAction(entry.text, this);
        action->setShortcut(entry.key);
        connect(action, &QAction::triggered, traceView, entry.slot);
        traceView->addAction(action);
    }
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    traceView->addAction(separator);
    // These are the same action objects as on the tool bar, so a check mark changed in one place
    // also changes in the other.
    traceView->addActions({overlayAction, lockAction, cursorsAction, digitalAction});
    traceView->addAction(channelMenu->menuAction());
    // With this policy Qt builds the context menu from the view's own action list, in the order
    // added above.
    traceView->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void PreviewWindow::createExportMenu(QToolBar *bar)
{
    auto *menu = new QMenu(tr("E&xport"), this);
    const struct
    {
        QString text;
        QKeySequence key;
        // Functions instead of slot pointers, because the two picture entries call one method with
        // different filters. The menu keeps its own copy of each, so the table may end with this
        // method.
        std::function<void()> slot;
    } entries[] = {
        {tr("Save Picture as PNG..."), QKeySequence(Qt::CTRL + Qt::Key_S),
         [this] { exportPicture(tr("PNG picture (*.png)")); }},
        {tr("Save Picture as SVG..."), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S),
         [this] { exportPicture(tr("SVG picture (*.svg)")); }},
        {tr("Save Samples in View as CSV..."), QKeySequence(Qt::CTRL + Qt::Key_E), [this] { exportSamples(); }},
        {tr("Copy Picture"), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_C), [this] { copyPicture(); }},
        {tr("Copy Read-outs"), QKeySequence(Qt::CTRL + Qt::Key_C), [this] { copyReadout(); }},
    };
    for (const auto &entry : entries) {
        QAction *action = menu->addAction(entry.text, this, entry.slot);
        action->setShortcut(entry.key);
        // Added to the window as well, so the key works without the menu being opened.
        QWidget::addAction(action);
    }
    addMenuButton(bar, menu);
}

// Rebuilds the menu from the view's current envelope, so it must run after setEnvelope(). The
// entries capture a channel's index, which holds only for the channel list they were built from.
void PreviewWindow::fillChannelMenu()
{
    channelMenu->clear();
    const PreviewEnvelope &envelope = traceView->envelope();
    for (int c = 0; c < envelope.channels.size(); ++c) {
        QAction *action = channelMenu->addAction(actionText(envelope.channels.at(c).name));
        action->setCheckable(true);
        // Set before the connection below, so filling the menu hides or shows nothing.
        action->setChecked(!traceView->plotView().isHidden(c));
        connect(action, &QAction::toggled, this, [this, c](bool on) { traceView->setChannelHidden(c, !on); });
    }
    channelMenu->addSeparator();
    for (int c = 0; c < envelope.channels.size(); ++c) {
        // Digital channels can be switched on and off above but get no Fit entry.
        if (!envelope.channels.at(c).digital)
            channelMenu->addAction(tr("Fit %1").arg(actionText(envelope.channels.at(c).name)), this,
                                   [this, c] { traceView->fitChannel(c); });
    }
}

// Replaces the recording shown and starts again at the first sweep, with the whole time range. The
// overlay setting is kept. A request still running for the previous recording is cancelled by
// showRange() at the end, and its result is dropped in finished().
void PreviewWindow::open(const QString &recording, bool includeDigital)
{
    path = recording;
    digital = includeDigital;
    digitalAction->blockSignals(true);
    digitalAction->setChecked(includeDigital);
    digitalAction->blockSignals(false);
    currentSweep = 0;
    // Zero makes finished() treat the next result as the first look at a recording.
    sweepCount = 0;
    problem.clear();
    traceView->reset();
    cursorsAction->setChecked(false);
    showRange(0, 0);
}

void PreviewWindow::setFaultForTesting(WorkerProtocol::Fault fault)
{
    // Holds for one request: startRequest() passes it to the worker and sets it back to None.
    nextFault = fault;
}

void PreviewWindow::previousSweep()
{
    goToSweep(currentSweep - 1);
}

void PreviewWindow::nextSweep()
{
    goToSweep(currentSweep + 1);
}

void PreviewWindow::firstSweep()
{
    goToSweep(0);
}

void PreviewWindow::lastSweep()
{
    // Before the first envelope this is -1, which goToSweep() refuses.
    goToSweep(sweepCount - 1);
}

// The time range stays: the same place in the next sweep.
void PreviewWindow::goToSweep(int index)
{
    // The bounds are checked here so that callers need not: previousSweep() on the first sweep
    // passes -1, and nextSweep() on the last passes sweepCount. An overlay has no current sweep to
    // change.
    if (overlayAction->isChecked() || index < 0 || index >= sweepCount || index == currentSweep)
        return;
    currentSweep = index;
    requestPreview();
}

void PreviewWindow::showWholeSweep()
{
    // A count of 0 asks for the whole sweep.
    showRange(0, 0);
}

void PreviewWindow::setOverlay(bool overlay)
{
    overlayAction->setChecked(overlay);
    requestPreview();
}

void PreviewWindow::setDigital(bool include)
{
    // Called from code, this emits toggled and runs the method a second time, nested. The inner
    // call stores the value and sends the request; the outer one then finds nothing changed and
    // returns, so there is one request either way.
    digitalAction->setChecked(include);
    if (include == digital)
        return;
    digital = include;
    requestPreview();
}

void PreviewWindow::showRange(qint64 first, qint64 count)
{
    // These fields hold what was asked for. What came back is read from the envelope, which the
    // status line and the scroll bar use instead.
    firstScan = first;
    scans = count;
    requestPreview();
}

// The newest view wins: one being worked out is cancelled, and this one
// starts when it has ended.
void PreviewWindow::requestPreview()
{
    // The sweep or overlay setting may already have changed, so the title and the buttons follow
    // at once and do not wait for the worker.
    updateTitle();
    if (path.isEmpty())
        return;
    statusLabel->setText(tr("Reading..."));
    if (worker->isBusy()) {
        // The cancelled run still reports to finished(), which sees this flag and starts the next
        // request. That one is built from the fields as they are then, so ten zoom steps during
        // one run lead to one further request, not ten.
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
    request.overlay = overlayAction->isChecked();
    request.firstSweep = request.overlay ? 0 : currentSweep;
    // An overlay asks for all sweeps from the first. Before the first envelope their number is
    // unknown, so one is asked for, and finished() repeats the request once it knows.
    request.sweeps = request.overlay ? qMax(sweepCount, 1) : 1;
    request.firstScan = firstScan;
    request.scans = scans;
    request.width = traceView->traceWidth();
    worker->setFaultForTesting(nextFault);
    nextFault = WorkerProtocol::Fault::None;
    worker->preview(request);
}

void PreviewWindow::finished(const PreviewResult &result)
{
    // A newer view is waiting, so this result is out of date even if it was completed before the
    // cancel took effect. Nothing of it is shown.
    if (pending) {
        startRequest();
        return;
    }
    if (result.outcome != ConversionOutcome::Converted) {
        if (result.outcome == ConversionOutcome::Failed) {
            // If the text is still the one set by requestPreview(), the worker logged no warning
            // or error, and a general sentence has to do. Otherwise the logged reason stays.
            if (statusLabel->text() == tr("Reading..."))
                statusLabel->setText(tr("The recording could not be read."));
            // Said where the picture would be, not only in the status line.
            if (!traceView->envelope().ok)
                traceView->setMessage(problem.isEmpty() ? statusLabel->text() : problem);
            emit previewFailed();
        }
        return;
    }
    // This and channelsChanged compare with the previous state, so both must be worked out before
    // sweepCount and the view's envelope are replaced below.
    const bool firstLook = sweepCount == 0;
    const PreviewEnvelope &envelope = result.envelope;
    const bool channelsChanged = traceView->envelope().channels.size() != envelope.channels.size();
    sweepCount = envelope.sweepCount;
    traceView->setEnvelope(envelope);
    if (channelsChanged)
        fillChannelMenu();
    // Digits enough for the two ends to differ, however close the zoom.
    const double rate = envelope.sampleRate;
    // At least one scan, as the logarithm of zero below would be minus infinity.
    const double span = qMax<qint64>(1, envelope.scans) / rate;
    // Three digits beyond the size of the span, kept between 3 and 9. A view of 0.002 s gives 3 +
    // 3 = 6 decimals; one of 20 s gives -1 + 3 = 2, raised to 3.
    const int decimals = qBound(3, int(std::ceil(-std::log10(span))) + 3, 9);
    statusLabel->setText(tr("%1 to %2 s")
                                 .arg(envelope.firstScan / rate, 0, 'f', decimals)
                                 .arg((envelope.firstScan + envelope.scans) / rate, 0, 'f', decimals));
    // Both updates read the view's envelope, so they come after setEnvelope().
    updateTitle();
    updateScrollBar();
    // The first look at a recording of many sweeps can overlay them all.
    if (firstLook && overlayAction->isChecked()) {
        // The first request covered one sweep only. Now that the count is known it is sent again
        // for all of them, and previewShown waits for that result.
        requestPreview();
        return;
    }
    emit previewShown();
}

// One name for a sweep everywhere: the file's own.
void PreviewWindow::updateTitle()
{
    const QString name = path.isEmpty() ? tr("Preview") : QFileInfo(path).fileName();
    const bool overlay = overlayAction->isChecked();
    // In an overlay there is no sweep to step from, so all the ways to another one are disabled.
    previousAction->setEnabled(!overlay && currentSweep > 0);
    firstAction->setEnabled(!overlay && currentSweep > 0);
    nextAction->setEnabled(!overlay && currentSweep + 1 < sweepCount);
    lastAction->setEnabled(!overlay && currentSweep + 1 < sweepCount);
    sweepBox->setEnabled(!overlay && sweepCount > 1);
    sweepBox->blockSignals(true);
    // The range goes before the value, because a spin box clamps: with the old range of 1 to 1,
    // setting sweep 5 would leave it at 1.
    sweepBox->setRange(1, qMax(1, sweepCount));
    sweepBox->setSuffix(tr(" of %1").arg(qMax(1, sweepCount)));
    sweepBox->setValue(currentSweep + 1);
    sweepBox->blockSignals(false);
    const PreviewEnvelope &envelope = traceView->envelope();
    QString sweepText;
    QString started;
    if (overlay) {
        sweepText = tr("%1 sweeps overlaid").arg(sweepCount);
    } else if (!envelope.overlay && envelope.firstSweep == currentSweep && !envelope.sweeps.isEmpty()) {
        // Used only if the envelope belongs to the current sweep. While another sweep is being
        // read, the view still holds the old one, whose name would be wrong here; the text stays
        // empty until finished() calls again.
        sweepText = tr("%1 (sweep %2 of %3)").arg(envelope.sweeps.first().name).arg(currentSweep + 1).arg(sweepCount);
        started = sweepStartText(envelope, 0);
    }
    // The title stays short: the start is said in the window.
    sweepLabel->setText(started.isEmpty() ? sweepText : sweepText + ", " + started);
    setWindowTitle(sweepCount == 0 || sweepText.isEmpty() ? name : name + " - " + sweepText);
}

// Where the view lies in the sweep: a handle as long as the view.
void PreviewWindow::updateScrollBar()
{
    const PreviewEnvelope &envelope = traceView->envelope();
    // A scroll bar counts in int, so long sweeps are counted in units of several scans, keeping
    // the range below a thousand million. With 5,000,000,000 scans the unit is 6; below
    // 1,000,000,000 it is 1.
    scrollUnit = qMax<qint64>(1, envelope.axisScans / 1000000000 + 1);
    const int page = int(qMax<qint64>(1, envelope.scans / scrollUnit));
    // The largest value is the last possible start of the view, not the end of the sweep. For 200
    // of 1000 scans the range is 0 to 800 with a page of 200, so the handle takes a fifth of the
    // bar.
    scrollBar->setRange(0, int((envelope.axisScans - envelope.scans) / scrollUnit));
    scrollBar->setPageStep(page);
    scrollBar->setSingleStep(qMax(1, page / 8));
    // Setting the value from code emits neither sliderMoved nor actionTriggered, so this does not
    // start another request.
    scrollBar->setValue(int(envelope.firstScan / scrollUnit));
    scrollBar->setVisible(envelope.scans < envelope.axisScans);
}

void PreviewWindow::updateReadout()
{
    readoutLabel->setVisible(traceView->cursorsShown());
    if (traceView->cursorsShown())
        readoutLabel->setText(traceView->readout().text());
}

// Draws the view at its present size and picks the format by the target's ending: ".svg" in upper
// or lower case gives SVG, other names give PNG. On false, failure holds the reason.
bool PreviewWindow::savePicture(const QString &target, QString &failure) const
{
    const QSize size = traceView->size();
    if (target.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed
        // save leaves an earlier picture as it was.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly)) {
            failure = file.errorString();
            return false;
        }
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(windowTitle());
        {
            // The inner block ends the painter before commit(): the generator completes the SVG
            // document only when painting ends.
            QPainter painter(&generator);
            traceView->render(painter, size);
        }
        if (!file.commit()) {
            failure = file.errorString();
            return false;
        }
        return true;
    }
    // A new QImage has undefined pixels, so render() has to paint the whole area, background
    // included.
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        traceView->render(painter, size);
    }
    QSaveFile file(target);
    // The steps run in order and stop at the first failure, so a picture that could not be encoded
    // is never committed.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        failure = file.errorString();
        return false;
    }
    return true;
}

// Only what the picture holds sample by sample is written: no request, and
// never more rows than the view has columns.
bool PreviewWindow::saveSamples(const QString &target, QString &failure) const
{
    const PreviewEnvelope &envelope = traceView->envelope();
    if (!envelope.ok || envelope.scans <= 0) {
        failure = tr("there are no samples in view");
        return false;
    }
    // With more scans than columns, one column stands for several scans and no longer holds a
    // single sample.
    if (envelope.scans > envelope.width) {
        failure = tr("the view holds %1 scans, more than its %2 columns show one by one; zoom in to %2 scans or fewer")
                          .arg(envelope.scans).arg(envelope.width);
        return false;
    }
    QStringList header{QStringLiteral("time (s)")};
    // Pairs of trace and channel in the order of the header, so that each row's values fall under
    // the right names.
    QVector<QPair<int, int>> columns;
    for (int t = 0; t < envelope.traces.size(); ++t) {
        // An unreadable sweep of an overlay gets no columns at all, not empty ones.
        if (envelope.overlay && !envelope.sweeps.value(t).readable)
            continue;
        for (int c = 0; c < envelope.channels.size(); ++c) {
            if (traceView->plotView().isHidden(c))
                continue;
            const PreviewEnvelope::Channel &channel = envelope.channels.at(c);
            // In an overlay a channel occurs once for each sweep, so the sweep's name goes in
            // front: channel Vm in mV of sweep S1 is headed "S1 Vm (mV)".
            QString name = envelope.overlay ? envelope.sweeps.at(t).name + ' ' + channel.name : channel.name;
            if (!channel.unit.isEmpty())
                name += " (" + channel.unit + ")";
            header.append(csvField(name));
            columns.append({t, c});
        }
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        failure = file.errorString();
        return false;
    }
    QTextStream out(&file);
    // Without this the stream would use the locale's encoding, which may lack characters of a unit
    // such as µV.
    out.setCodec("UTF-8");
    out << header.join(',') << '\n';
    for (qint64 s = 0; s < envelope.scans; ++s) {
        // Finds the column in which a scan was drawn: with 400 scans on 1000 columns, scan 3 is in
        // column 7 and the last one, 399, in column 997. As there are no more scans than columns,
        // no two scans share one.
        const int column = int(s * envelope.width / envelope.scans);
        // Times count from the start of the sweep, not of the view: at 10000 scans per second, a
        // view from scan 500 begins at 0.05. The shortest form still reads back as exactly the
        // same number.
        QStringList row{QString::number((envelope.firstScan + s) / envelope.sampleRate, 'g', QLocale::FloatingPointShortest)};
        for (const auto &entry : columns) {
            const double value = envelope.traces.at(entry.first).at(entry.second).minima.at(column);
            // A value that is not finite becomes an empty field, which keeps the later columns in
            // place.
            row.append(std::isfinite(value) ? QString::number(value, 'g', QLocale::FloatingPointShortest) : QString());
        }
        out << row.join(',') << '\n';
    }
    // The stream holds text back in its buffer; it must reach the file before commit() closes it.
    out.flush();
    if (!file.commit()) {
        failure = file.errorString();
        return false;
    }
    return true;
}

void PreviewWindow::exportPicture(const QString &filter)
{
    // The filter is a translated text, so a translation has to keep "svg" in it. savePicture()
    // goes by the name's ending, hence the suggested name carries the matching one.
    const QString suffix = filter.contains("svg") ? QStringLiteral(".svg") : QStringLiteral(".png");
    const QString suggested = QFileInfo(path).completeBaseName() + suffix;
    const QString target = QFileDialog::getSaveFileName(this, tr("Save Picture"), QFileInfo(path).dir().filePath(suggested), filter);
    QString failure;
    // An empty target means the dialog was cancelled: nothing is saved and nothing is reported.
    if (!target.isEmpty() && !savePicture(target, failure))
        QMessageBox::warning(this, tr("Save Picture"), tr("The picture could not be saved: %1").arg(failure));
}

void PreviewWindow::exportSamples()
{
    const QString suggested = QFileInfo(path).completeBaseName() + ".csv";
    const PreviewEnvelope &envelope = traceView->envelope();
    if (envelope.scans > envelope.width) {
        QString failure;
        // Called for its explanation alone: it returns at one of its checks before opening the
        // target. The user thus learns that the view is too wide before being asked for a file
        // name.
        saveSamples(QString(), failure);
        QMessageBox::information(this, tr("Save Samples"), tr("Not saved: %1.").arg(failure));
        return;
    }
    const QString target = QFileDialog::getSaveFileName(this, tr("Save Samples"), QFileInfo(path).dir().filePath(suggested),
                                                        tr("Comma-separated values (*.csv)"));
    QString failure;
    if (!target.isEmpty() && !saveSamples(target, failure))
        QMessageBox::warning(this, tr("Save Samples"), tr("The samples could not be saved: %1").arg(failure));
}

void PreviewWindow::copyPicture()
{
    QImage image(traceView->size(), QImage::Format_RGB32);
    {
        // The block ends the painter before the image is handed to the clipboard.
        QPainter painter(&image);
        traceView->render(painter, image.size());
    }
    QApplication::clipboard()->setImage(image);
}

void PreviewWindow::copyReadout()
{
    // Copies the read-outs as table(), not as the text() shown in the window. Without cursors the
    // clipboard keeps its content and the status line says what to do.
    if (traceView->cursorsShown())
        QApplication::clipboard()->setText(traceView->readout().table());
    else
        statusLabel->setText(tr("Show the cursors (C) to measure between them."));
}

void PreviewWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Looks only at the kind of data; dropEvent() checks whether it is a local file.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// A recording dropped here replaces the one shown.
void PreviewWindow::dropEvent(QDropEvent *event)
{
    // Of several files dropped together, the first is opened and the others are ignored.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    // The digital setting of the window carries over to the new recording.
    open(urls.first().toLocalFile(), digital);
}
