/*
 * Out-of-line special members of CDirEnt; each copies or destroys path, bare name and directory
 * flag member by member.
 */
#include "standard/CDirEnt.h"

namespace qelm {

CDirEnt::CDirEnt() = default;

CDirEnt::CDirEnt(const std::string& path, const std::string& fileName, bool directory)
    : _path(path), _fileName(fileName), _directory(directory) {}

CDirEnt::CDirEnt(const CDirEnt& other) = default;

CDirEnt& CDirEnt::operator=(const CDirEnt& other) = default;

CDirEnt::~CDirEnt() = default;

}  // namespace qelm
