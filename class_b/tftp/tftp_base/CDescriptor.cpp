/*
 * Defines CDescriptor's constructor and destructor, both defaulted and out of line.
 */
#include "tftp_base/CDescriptor.h"

CDescriptor::CDescriptor() = default;

// Being defaulted, it closes neither the handle nor the folder; CTFTPFDManager closes them.
CDescriptor::~CDescriptor() = default;
