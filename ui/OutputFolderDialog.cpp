/*
 * Asks whether documents go beside each recording or into one folder. An empty string stands for
 * the first choice, both in the constructor and in what folder() returns, so a result can be
 * passed back in unchanged. The path is typed or browsed and counts only while its radio button is
 * checked.
 */
#include "ui/OutputFolderDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

OutputFolderDialog::OutputFolderDialog(const QString &folder, QWidget *parent)
    : QDialog(parent), beside(new QRadioButton(tr("&Beside each recording"), this)),
      into(new QRadioButton(tr("&Into one folder:"), this)), path(new QLineEdit(QDir::toNativeSeparators(folder), this)),
      browseButton(new QPushButton(tr("C&hoose..."), this)),
      buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Output Folder"));
    (folder.isEmpty() ? beside : into)->setChecked(true);

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("Where should the documents be written?"), this), 0, 0, 1, 3);
    layout->addWidget(beside, 1, 0, 1, 3);
    layout->addWidget(into, 2, 0);
    layout->addWidget(path, 2, 1);
    layout->addWidget(browseButton, 2, 2);
    layout->addWidget(new QLabel(tr("The files of a folder keep their subfolders below it."), this), 3, 0, 1, 3);
    layout->addWidget(buttons, 4, 0, 1, 3);
    layout->setColumnMinimumWidth(1, 320);

    connect(browseButton, &QPushButton::clicked, this, &OutputFolderDialog::browse);
    // Radio buttons of one parent exclude each other, so watching this one catches a change in
    // either direction.
    connect(into, &QRadioButton::toggled, this, &OutputFolderDialog::updateButtons);
    connect(path, &QLineEdit::textChanged, this, &OutputFolderDialog::updateButtons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The choice was set before the signals were connected, so the first state is applied by hand.
    updateButtons();
}

QString OutputFolderDialog::folder() const
{
    // Relative text is resolved against the current directory, and parts such as ".." are folded
    // away.
    return beside->isChecked()
            ? QString()
            : QDir::cleanPath(QDir(QDir::fromNativeSeparators(path->text().trimmed())).absolutePath());
}

void OutputFolderDialog::browse()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select the output folder"),
                                                             QDir::fromNativeSeparators(path->text().trimmed()));
    // A cancelled dialog returns an empty string; path and choice then stay.
    if (chosen.isEmpty())
        return;
    path->setText(QDir::toNativeSeparators(chosen));
    into->setChecked(true);
}

// A folder choice needs a folder.
void OutputFolderDialog::updateButtons()
{
    path->setEnabled(into->isChecked());
    // Blanks count as no folder; folder() would turn them into the current directory.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(beside->isChecked() || !path->text().trimmed().isEmpty());
}
