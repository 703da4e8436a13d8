// The form of a run record as this program writes it, checked before a resume reads anything of
// it. A record is outside input: a member of another type (a list where an object belongs, text
// where a yes or no does) would otherwise read as "nothing was created", and the resumed run
// would create it again.
#pragma once

#include "common/json.h"

#include <optional>
#include <string>

namespace engine {

// Nothing when the record has the form; otherwise the sentence that names the first member
// out of form by its JSON pointer: "its member /collections/0/smart_groups is an object, where a
// list belongs". Members the program does not know are not read, and not checked.
std::optional<std::string> record_form_problem(const Json& record);

} // namespace engine
