/*
 * Defines the out-of-line virtual destructor of the open-file descriptor interface.
 */
#include "tftp_base/CIDescriptor.h"

CIDescriptor::~CIDescriptor() = default;
