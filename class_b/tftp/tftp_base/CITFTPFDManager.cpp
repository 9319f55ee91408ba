/*
 * Defaults the file-manager interface's constructor and destructor; name checking starts on.
 */
#include "tftp_base/CITFTPFDManager.h"

CITFTPFDManager::CITFTPFDManager() = default;

CITFTPFDManager::~CITFTPFDManager() = default;
