#include "gui_client/CTransferSettings.h"

#include "gui_client/Forms.h"
#include "tftp_base/CTFTPLimits.h"

#include <QSettings>

namespace {

const char* const kBlocksizeKey = "Blocksize";
const char* const kTimeoutKey = "Timeout";
const char* const kOverwriteKey = "Overwrite";
const char* const kExtensionsKey = "Extensions";
const char* const kFolderKey = "Folder";

// The box's text as a decimal number, as the user left it: a box being edited may hold none
// (it reads as 0) or a number its value has not taken yet.
int spinNumber(const QSpinBox* spin) {
  bool ok = false;
  const int value = spin->text().toInt(&ok, 10);
  return ok ? value : 0;
}

}  // namespace

CTransferSettings CTransferSettings::load(const QSettings& stored) {
  const CTransferSettings defaults;
  CTransferSettings loaded;
  loaded.blockSize = stored.value(kBlocksizeKey, defaults.blockSize).toInt();
  loaded.timeout = stored.value(kTimeoutKey, defaults.timeout).toInt();
  loaded.overwrite = stored.value(kOverwriteKey, defaults.overwrite).toBool();
  loaded.extensions = stored.value(kExtensionsKey, defaults.extensions).toBool();
  loaded.folder = stored.value(kFolderKey, defaults.folder).toString();
  return loaded;
}

void CTransferSettings::save(QSettings& stored) const {
  stored.setValue(kBlocksizeKey, blockSize);
  stored.setValue(kTimeoutKey, timeout);
  stored.setValue(kOverwriteKey, overwrite);
  stored.setValue(kFolderKey, folder);
  stored.setValue(kExtensionsKey, extensions);
}

void CTransferSettings::toForm(Ui_CSettings& form) const {
  form.editFolder->setText(folder);
  form.checkOverwrite->setChecked(overwrite);
  form.checkBlocksize->setChecked(blockSize >= 0);
  form.spinBlocksize->setValue(blockSize < 0 ? CTFTPLimits::kDefaultBlockSize : blockSize);
  form.checkTimeout->setChecked(timeout >= 0);
  form.spinTimeout->setValue(timeout < 0 ? CTFTPLimits::kDefaultTimeoutSeconds : timeout);
  form.checkExtensions->setChecked(extensions);
}

CTransferSettings CTransferSettings::fromForm(const Ui_CSettings& form) {
  CTransferSettings shown;
  shown.overwrite = form.checkOverwrite->isChecked();
  shown.folder = form.editFolder->text();
  shown.blockSize = form.checkBlocksize->isChecked() ? spinNumber(form.spinBlocksize) : kNotSet;
  shown.timeout = form.checkTimeout->isChecked() ? spinNumber(form.spinTimeout) : kNotSet;
  shown.extensions = form.checkExtensions->isChecked();
  return shown;
}
