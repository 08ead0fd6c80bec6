#include "core/TaskModel.h"

#include <stdexcept>

namespace zentrova::fwupdate {

std::string VersionRelationText(VersionRelation relation) {
  switch (relation) {
    case VersionRelation::Undetermined: return "Source or target version unknown";
    case VersionRelation::Newer: return "Target version newer than current";
    case VersionRelation::Same: return "Target version same as current";
    case VersionRelation::Older: return "Target version older than current";
  }
  throw std::logic_error("Unknown enum value");
}

}  // namespace zentrova::fwupdate
