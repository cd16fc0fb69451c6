// The standard dialektoi compiled into the module.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velra {

// The fourteen ids in catalogue order.
std::vector<std::string> list_std_dialektos_ids();
// The embedded definition text of a standard id; absent for any other id.
std::optional<std::string_view> find_std_dialektos_text(std::string_view id);
// The place of a standard id in the catalogue; absent for any other id.
std::optional<std::size_t> std_dialektos_index(std::string_view id);
inline constexpr std::size_t kStdDialektosCount = 14;

}  // namespace velra
