#ifndef CONVERSIONPROGRESS_H
#define CONVERSIONPROGRESS_H

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The bar along the window's bottom edge while a list converts: the current
// file, its place in the list, how far it has got, the whole list's
// progress beside it, and a Cancel button.
class ConversionProgress : public QWidget
{
    Q_OBJECT

public:
    explicit ConversionProgress(QWidget *parent = nullptr);

    // A new file: its name, its place in the list, and the bar back at 0.
    void startFile(const QString &name, int number, int count);
    // Files were added to or dropped from the list.
    void setFileCount(int count);
    void setProgress(qint64 done, qint64 total);
    // Files and bytes done of all, and the time left.
    void setOverall(const QString &text);
    // The running file was asked to stop; it may take a moment to do so.
    void showCancelling();

signals:
    void cancelClicked();

private:
    void updateLabel();

    QString fileName;
    int fileNumber = 0;
    int fileCount = 0;
    bool cancelling = false;
    QLabel *label;
    QProgressBar *bar;
    QLabel *overall;
    QPushButton *cancelButton;
};

#endif
