/*
 * Out-of-line constructor and destructor; the converting constructor copies every CException
 * field.
 */
#include "standard/CNumberConversionException.h"

namespace qelm {

CNumberConversionException::CNumberConversionException(const CException& other)
    : CException(other) {}

CNumberConversionException::~CNumberConversionException() = default;

}  // namespace qelm
