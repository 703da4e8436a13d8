// The limits every property list is held to before the property-list library parses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Why the bytes must not be handed to the property-list library, as the end of a sentence
// about the file ("is a property list nested more than 256 levels deep"), or nothing.
std::optional<std::string> property_list_problem(std::string_view bytes);
