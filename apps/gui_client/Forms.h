// The dialogs' two forms, made by uic from CTFTPClient.ui (Ui_CTFTPClient, the main dialog) and
// CSettings.ui (Ui_CSettings, the settings dialog). Each setupUi builds its form's widgets on the
// dialog it is given; each retranslateUi sets every text again.
#pragma once

#include "ui_CSettings.h"
#include "ui_CTFTPClient.h"
