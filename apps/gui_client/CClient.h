// The transfer engine as the dialog runs it: over the process-wide reactor (the QCReactor that
// the start-up installs), so every engine event is dispatched inside Qt's event loop, with each
// notification hook handed to the dialog (through CTransferDisplay) before the engine's own hook
// (which logs). Made by the dialog's init and deleted by the dialog.
#pragma once

#include "tftp_client/CTFTPClient.h"

#include <QString>

#include <cstdint>
#include <string>

class CTransferDisplay;

class CClient : public CTFTPClient {
 public:
  /// The engine over ACE_Reactor::instance() as it is now, reporting to `dialog` (not owned).
  explicit CClient(CTransferDisplay* dialog);
  ~CClient() override;
  CClient(const CClient&) = delete;
  CClient& operator=(const CClient&) = delete;

  /// CTFTPClient::startTransfer with the dialog's texts, each in the locale's encoding as
  /// corvalc gets them from the shell: the server and the remote name as the request carries
  /// them, the folder and the local name as file names. Returns what the engine returns: 0 once
  /// the request is out, else the failure code, which the dialog has been told before this
  /// returns.
  int startTransfer(const QString& server, bool isDownload, bool binary, bool overwrite,
                    int blockSize, int timeoutSeconds, const QString& folder,
                    const QString& remoteName, const QString& localName);

  void transferStarted(uint32_t total) override;
  void transferComplete() override;
  void transferError(std::string text) override;
  void bytesTransferred(int32_t n) override;
  void progressText(std::string html, std::string plain) override;
  void progressThrottled() override;

 private:
  CTransferDisplay* _dialog;  // not owned
};

/// The engine's 8-bit text for the dialog: in the locale's encoding, the one the names went out
/// in, when it is valid there (a message that names a file), else Latin-1 (a server's text).
QString textFromEngine(const std::string& text);
