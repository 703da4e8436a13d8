// Whose fields a refused custom-field list holds. Every collection saves the run's whole list,
// so the first collection's save fails for a field that a later collection added: the stop line
// must not leave the blame with the collection whose save happened to be sent.
#pragma once

#include "common/json.h"
#include "engine/record/run_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Whether an answer with this status judged the list's content (rather than its size, the token
// or the server's state), so that the fields in it are worth naming.
bool refuses_list_content(long status);

// The sentence that says where the refused fields come from. answer_body: the server's answer
// as it came; saved_names: the field_name of each field of the list as sent. A field the answer
// names (as a text of its own or in quotes inside one) is traced to the collection and file that
// added it, or to the server's own fields; when it names none, the collections that added fields
// are named. collections: the run's collection names, in the record's order.
std::string refused_list_origin(std::string_view answer_body, const Json& saved_names, const RunRecord& record,
                                const std::vector<std::string>& collections);

} // namespace engine
