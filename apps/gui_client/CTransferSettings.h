// corvala's five transfer settings, as one value: what the stored settings keep between runs,
// what the settings window shows and takes back, and what the main dialog starts transfers with.
// The server history is stored beside them but belongs to the main dialog's server box.
#pragma once

#include "tftp_base/CTFTPLimits.h"

#include <QString>

class CStoredSettings;
class QSettings;
class Ui_CSettings;

struct CTransferSettings {
  /// A block size or time-out that is not set: the request does not ask for one.
  static constexpr int kNotSet = -1;
  /// What the settings window's boxes hold (CSettings.ui): block sizes in bytes, time-outs in
  /// seconds (RFC 2349's range).
  static constexpr int kLeastBlockSize = 1;
  static constexpr int kMostBlockSize = 100000;
  static constexpr int kLeastTimeout = static_cast<int>(CTFTPLimits::kMinTimeoutSeconds);
  static constexpr int kMostTimeout = static_cast<int>(CTFTPLimits::kMaxTimeoutSeconds);

  QString folder;           // of the local files; empty: the current directory at a start
  bool overwrite = false;   // an existing local file is replaced
  bool extensions = true;   // requests carry the extended TFTP options
  int blockSize = kNotSet;  // asked for (the engine's default when not set)
  int timeout = kNotSet;    // seconds, asked for

  /// The values stored under "Blocksize", "Timeout", "Overwrite", "Extensions" and "Folder", each
  /// read as the type `save` stores (a number, a flag, a text). One that is missing or of
  /// another type, that does not parse, or a block size or time-out outside what its box holds
  /// (-1 among them), takes its default above.
  static CTransferSettings load(const CStoredSettings& stored);
  /// Stores all five under those keys (block size and time-out as numbers, the switches as
  /// "true"/"false").
  void save(QSettings& stored) const;
  /// Fills the settings form: the folder and the switches; a block size or time-out that is not
  /// set shows unchecked, with the protocol's default in its box.
  void toForm(Ui_CSettings& form) const;
  /// The values the form shows: a block size or time-out only when its box is checked, the number
  /// its box shows in whatever digits its locale writes (a box left without a number it holds
  /// reads as 0), else not set.
  static CTransferSettings fromForm(const Ui_CSettings& form);
};
