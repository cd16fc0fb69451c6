// The standard dialektoi compiled into the module.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velra {

// The fourteen ids in catalogue order.
std::vector<std::string> list_std_dialektos_ids();
// The embedded definition text of a standard id; absent for any other id.
std::optional<std::string_view> find_std_dialektos_text(std::string_view id);

}  // namespace velra
