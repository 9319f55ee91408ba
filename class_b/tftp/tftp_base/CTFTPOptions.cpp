/*
 * Default constructor and destructor only; the header's member initialisers set every default
 * value.
 */
#include "tftp_base/CTFTPOptions.h"

CTFTPOptions::CTFTPOptions() = default;

CTFTPOptions::~CTFTPOptions() = default;
