// What the engine adapter (CClient) reports a transfer to: the main dialog. The adapter knows the
// dialog only through this, so that the dialog, which makes the adapter, and the adapter do not
// depend on each other. Every call comes on the GUI thread, from the reactor's dispatch inside
// Qt's event loop or synchronously inside a start or an abort.
#pragma once

#include <QString>

class CTransferDisplay {
 public:
  /// The transfer has started; `total` is its size in bytes, 0 or negative when unknown.
  virtual void transferStarted(int total) = 0;
  /// `bytes` have been moved so far.
  virtual void transferProgress(int bytes) = 0;
  /// The engine's latest progress text, in HTML.
  virtual void setProgressText(const QString& html) = 0;
  /// A progress report the engine skipped.
  virtual void transferIdle() = 0;
  /// The transfer completed.
  virtual void transferComplete() = 0;
  /// The transfer, or its start, failed with `message`.
  virtual void transferError(const QString& message) = 0;

 protected:
  CTransferDisplay() = default;
  ~CTransferDisplay() = default;
  CTransferDisplay(const CTransferDisplay&) = default;
  CTransferDisplay& operator=(const CTransferDisplay&) = default;
};
