/*
 * Builds the settings form and wires its browse button to a folder chooser, which starts at the
 * folder field and writes a chosen folder back into it.
 */
#include "gui_client/QCSettings.h"

#include <QFileDialog>

QCSettings::QCSettings(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  holdWholeText(*editFolder);
  connect(buttonBrowseDir, &QToolButton::clicked, this, &QCSettings::slotBrowseLocalFolder);
}

QCSettings::~QCSettings() = default;

void QCSettings::slotBrowseLocalFolder() {
  const QString folder = QFileDialog::getExistingDirectory(
      this, tr("Select Folder"), editFolder->text(), QFileDialog::ShowDirsOnly);
  // A cancelled chooser returns an empty string, so the field keeps its text.
  if (!folder.isEmpty()) editFolder->setText(folder);
}
