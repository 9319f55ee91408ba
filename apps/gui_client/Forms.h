// The dialogs' two forms, made by uic from CTFTPClient.ui (Ui_CTFTPClient, the main dialog) and
// CSettings.ui (Ui_CSettings, the settings dialog). Each setupUi builds its form's widgets on the
// dialog it is given; each retranslateUi sets every text again.
#pragma once

#include "ui_CSettings.h"
#include "ui_CTFTPClient.h"

#include <QLineEdit>

#include <limits>

/// Lets `field` hold a text of any length. Qt's fields cut one at 32767 characters without a
/// word, and a name cut short names another file (or server): a name is taken whole, for the
/// engine or the file system to refuse as they refuse it from corvalc.
inline void holdWholeText(QLineEdit& field) { field.setMaxLength(std::numeric_limits<int>::max()); }
