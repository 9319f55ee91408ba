#include "gui_client/CTransferSettings.h"

#include "gui_client/CStoredSettings.h"
#include "gui_client/Forms.h"
#include "tftp_base/CTFTPLimits.h"

#include <QSettings>

namespace {

const char* const kBlocksizeKey = "Blocksize";
const char* const kTimeoutKey = "Timeout";
const char* const kOverwriteKey = "Overwrite";
const char* const kExtensionsKey = "Extensions";
const char* const kFolderKey = "Folder";

// The number the box shows, as the user left it. Its text is in the digits of the box's locale
// (Arabic-Indic under ar_EG), so the box reads it: its value follows every keystroke that leaves
// a number it holds. A box left without one (emptied while it is edited) reads as 0.
int spinNumber(const QSpinBox* spin) { return spin->hasAcceptableInput() ? spin->value() : 0; }

// A stored number that the box holds, else not set: a larger time-out would wrap in the engine's
// microseconds (4295 s asked for 0), and what the box cannot show is not what the user chose.
int boxNumber(const std::optional<int>& stored, int least, int most) {
  if (!stored.has_value() || *stored < least || *stored > most) return CTransferSettings::kNotSet;
  return *stored;
}

}  // namespace

CTransferSettings CTransferSettings::load(const CStoredSettings& stored) {
  CTransferSettings loaded;
  loaded.blockSize = boxNumber(stored.number(kBlocksizeKey), kLeastBlockSize, kMostBlockSize);
  loaded.timeout = boxNumber(stored.number(kTimeoutKey), kLeastTimeout, kMostTimeout);
  loaded.overwrite = stored.flag(kOverwriteKey).value_or(loaded.overwrite);
  loaded.extensions = stored.flag(kExtensionsKey).value_or(loaded.extensions);
  loaded.folder = stored.text(kFolderKey).value_or(loaded.folder);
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
