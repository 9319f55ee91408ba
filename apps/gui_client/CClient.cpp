/*
 * Connects the Qt dialog to the TFTP engine in both directions. On the way in, startTransfer turns
 * each QString into the engine's bytes: the locale's 8-bit encoding for the server and the remote
 * name, and QFile's file-name encoding for the folder and the local name. On the way out, each
 * overridden hook first tells the dialog, decoding engine text through textFromEngine, and then
 * calls the CTFTPClient hook it overrides.
 */
#include "gui_client/CClient.h"

#include "gui_client/CTransferDisplay.h"

#include <QFile>
#include <QTextCodec>
#include <ace/Reactor.h>

namespace {

// The bytes corvalc would send for the same text: what the shell passes it in this locale.
std::string protocolText(const QString& text) { return text.toLocal8Bit().toStdString(); }

std::string localName(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace

// A byte that is invalid in the locale, or a sequence cut off at the end, sends the whole text to
// Latin-1 instead, which maps each byte to one character. In a UTF-8 locale, for example, a lone
// 0xE9 shows as 'é' rather than as a replacement mark.
QString textFromEngine(const std::string& text) {
  QTextCodec::ConverterState state;
  const QString decoded =
      QTextCodec::codecForLocale()->toUnicode(text.data(), static_cast<int>(text.size()), &state);
  if (state.invalidChars == 0 && state.remainingChars == 0) return decoded;
  return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

CClient::CClient(CTransferDisplay* dialog)
    : CTFTPClient(ACE_Reactor::instance()), _dialog(dialog) {}

CClient::~CClient() = default;

int CClient::startTransfer(const QString& server, bool isDownload, bool binary, bool overwrite,
                           int blockSize, int timeoutSeconds, const QString& folder,
                           const QString& remoteName, const QString& localName) {
  // The leading :: selects this file's helper, because the parameter named localName hides it.
  return CTFTPClient::startTransfer(protocolText(server), isDownload, binary, overwrite, blockSize,
                                    timeoutSeconds, ::localName(folder), protocolText(remoteName),
                                    ::localName(localName));
}

void CClient::transferStarted(uint32_t total) {
  // A size beyond an int arrives negative, which the dialog takes as unknown.
  _dialog->transferStarted(static_cast<int>(total));
  CTFTPClient::transferStarted(total);
}

void CClient::transferComplete() {
  _dialog->transferComplete();
  CTFTPClient::transferComplete();
}

void CClient::transferError(std::string text) {
  _dialog->transferError(textFromEngine(text));
  CTFTPClient::transferError(text);
}

void CClient::bytesTransferred(int32_t n) {
  _dialog->transferProgress(n);
  CTFTPClient::bytesTransferred(n);
}

// Only the HTML form reaches the dialog, while the base hook gets both forms.
void CClient::progressText(std::string html, std::string plain) {
  _dialog->setProgressText(textFromEngine(html));
  CTFTPClient::progressText(html, plain);
}

void CClient::progressThrottled() {
  _dialog->transferIdle();
  CTFTPClient::progressThrottled();
}
