// What became of the custom-field saves of a stopped run: every save sends the whole list, so
// one that got through shows in the server's custom fields even without an answer.
#pragma once

#include "engine/record/resumed_run.h"

#include <cstddef>

namespace engine {

// Whether the collection's custom-field list was saved: a save was answered, or the server's
// list holds every name of a save that was sent.
Earlier custom_field_save(const ResumedRun& resumed, std::size_t collection);
// Whether any collection's custom-field list was saved.
bool custom_fields_saved(const ResumedRun& resumed);

} // namespace engine
