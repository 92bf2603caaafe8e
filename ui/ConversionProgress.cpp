#include "ui/ConversionProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {
// Steps of the bar: fine enough that a long file moves it by a pixel or two.
const int barSteps = 1000;
}

ConversionProgress::ConversionProgress(QWidget *parent)
    : QWidget(parent), label(new QLabel(this)), bar(new QProgressBar(this)),
      overall(new QLabel(this)),
      cancelButton(new QPushButton(tr("Cancel"), this))
{
    // A child of the log view, drawn over it: it must paint its own background.
    setAutoFillBackground(true);
    // A file's name is shown as it is, never taken for markup.
    label->setTextFormat(Qt::PlainText);
    overall->setTextFormat(Qt::PlainText);
    bar->setRange(0, barSteps);
    cancelButton->setToolTip(tr("Cancel this file and the rest of the list (Esc)"));
    cancelButton->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(label);
    layout->addWidget(bar, 1);
    layout->addWidget(overall);
    layout->addWidget(cancelButton);

    connect(cancelButton, &QPushButton::clicked, this, &ConversionProgress::cancelClicked);
}

void ConversionProgress::startFile(const QString &name, int number, int count)
{
    fileName = name;
    fileNumber = number;
    fileCount = count;
    cancelling = false;
    cancelButton->setEnabled(true);
    updateLabel();
    bar->setValue(0);
}

void ConversionProgress::setFileCount(int count)
{
    fileCount = count;
    updateLabel();
}

void ConversionProgress::setProgress(qint64 done, qint64 total)
{
    if (total <= 0)
        return;
    const qint64 step = qBound<qint64>(0, done, total) * barSteps / total;
    // Setting an unchanged value repaints nothing; only real steps reach the screen.
    bar->setValue(int(step));
}

void ConversionProgress::setOverall(const QString &text)
{
    overall->setText(text);
}

void ConversionProgress::showCancelling()
{
    cancelling = true;
    cancelButton->setEnabled(false);
    updateLabel();
}

void ConversionProgress::updateLabel()
{
    const QString text = cancelling ? tr("Cancelling %1 (file %2 of %3)") : tr("Converting %1 (file %2 of %3)");
    label->setText(text.arg(fileName).arg(fileNumber).arg(fileCount));
}
