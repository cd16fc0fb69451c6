// The canonical text of a resolved dialektos.
#pragma once

#include <string>

#include "dialektos/model.h"

namespace velra {

std::string serialize_dialektos(const Dialektos& dialektos);

}  // namespace velra
