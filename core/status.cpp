// Names and meanings of the status codes, generated from the one table in status.h.
#include "core/status.h"

namespace {

struct StatusEntry {
  int16_t value;
  const char* name;
  const char* meaning;
};

#define ORVA_STATUS_ENTRY(name, value, meaning) {value, #name, meaning},
constexpr StatusEntry kStatusTable[] = {ORVA_STATUS_TABLE(ORVA_STATUS_ENTRY)};
#undef ORVA_STATUS_ENTRY

const StatusEntry* FindStatus(int16_t status) {
  for (const StatusEntry& entry : kStatusTable) {
    if (entry.value == status) return &entry;
  }
  return nullptr;
}

}  // namespace

const char* StatusName(int16_t status) {
  const StatusEntry* entry = FindStatus(status);
  return entry ? entry->name : nullptr;
}

const char* StatusMeaning(int16_t status) {
  const StatusEntry* entry = FindStatus(status);
  return entry ? entry->meaning : nullptr;
}
