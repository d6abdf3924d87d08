/*
 * Walks the profile's layout once, tracking where the image ends. Reads and blank slots push that
 * end on by slot widths, and a cut pulls it back and trims earlier fields. The per-action lists
 * are then flattened in record order, each field tagged with its action index.
 */
#include "app/record_plan.h"

#include <algorithm>

namespace kestrand {

RecordPlan plan_record(const Profile& profile, const int* widths, std::size_t entries) {
  auto width_of = [&](int slot) {
    const auto s = static_cast<std::size_t>(slot);
    // Slots past the table, and negative widths, count as width 0.
    return s < entries ? static_cast<std::size_t>(std::max(widths[s], 0)) : std::size_t{0};
  };
  RecordPlan plan;
  std::size_t end = 1;  // the image's end in the record: just after the flag
  for (const LayoutAction& action : profile.layout) {
    std::vector<FieldPlace>& reads = plan.reads.emplace_back();
    switch (action.kind) {
      case LayoutAction::ReadSlots:
        for (int slot = action.first; slot <= action.last; ++slot) {
          reads.push_back({plan.fields_per_record + reads.size() + 1, slot, end, width_of(slot)});
          end += width_of(slot);
        }
        plan.fields_per_record += reads.size();
        break;
      case LayoutAction::BlankSlot:
        end += width_of(action.first);
        break;
      case LayoutAction::CutImage:
        // The end stops at 1, so the flag stays: an end of 11 cut by 20 gives 1.
        end -= std::min(end - 1, static_cast<std::size_t>(action.first));
        for (auto& earlier : plan.reads) {
          for (FieldPlace& place : earlier) {
            // A field straddling the new end keeps only what lies before it: offset 5, width 10,
            // end 8 keeps 3.
            if (place.offset + place.width > end) place.width = end > place.offset ? end - place.offset : 0;
          }
        }
        break;
    }
  }
  for (std::size_t action = 0; action < plan.reads.size(); ++action) {
    for (const FieldPlace& place : plan.reads[action]) {
      plan.fields.push_back(place);
      plan.action_of.push_back(action);
    }
  }
  return plan;
}

std::array<int, 101> loaded_widths(const Profile& profile) {
  std::array<int, 101> widths{};
  for (std::size_t i = 0; i < profile.widths.size(); ++i) widths[i + 1] = profile.widths[i];
  return widths;
}

}  // namespace kestrand
