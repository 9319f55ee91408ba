// The copy policy of qelm::CGeneralPtr: empty, so copies of a pointer share the pointee.
#pragma once

namespace qelm {

template <class T>
class CConstructorDeepCopyPolicy {};

}  // namespace qelm
