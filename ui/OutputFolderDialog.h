#ifndef OUTPUTFOLDERDIALOG_H
#define OUTPUTFOLDERDIALOG_H

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// File > Output Folder...: documents beside each recording, or all in one
// chosen folder (acquisition shares are often read-only).
class OutputFolderDialog : public QDialog
{
    Q_OBJECT

public:
    // An empty folder means beside each recording.
    explicit OutputFolderDialog(const QString &folder, QWidget *parent = nullptr);
    QString folder() const;

private:
    void browse();
    void updateButtons();

    QRadioButton *beside;
    QRadioButton *into;
    QLineEdit *path;
    QPushButton *browseButton;
    QDialogButtonBox *buttons;
};

#endif
