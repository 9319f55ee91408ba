// corvala's settings window: local folder, overwriting, and the extended TFTP options (whether
// to ask for them, and a block size and time-out). It holds nothing but its widgets: the main
// dialog fills it before showing it and takes the values back on OK.
#pragma once

#include "gui_client/Forms.h"

#include <QDialog>

class QCSettings : public QDialog, public Ui_CSettings {
  Q_OBJECT

 public:
  /// The form on a dialog of its own; `parent` keeps it usable while the parent's modal loop
  /// runs (a window without one would be blocked then).
  explicit QCSettings(QWidget* parent = nullptr);
  ~QCSettings() override;
  QCSettings(const QCSettings&) = delete;
  QCSettings& operator=(const QCSettings&) = delete;

 public Q_SLOTS:
  /// A folder chooser ("Select Folder") starting at the folder field; a choice replaces it.
  void slotBrowseLocalFolder();
};
