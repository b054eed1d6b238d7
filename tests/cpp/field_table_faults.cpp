// Field tables with one fault each, chosen by a FAULT_ macro: the test build compiles each one on
// its own and expects the compile error that names its fault.
#include <tuple>

#include "common/settings_fields.hpp"

namespace vanto {

struct Record {
    float a = 0.0f;
    float b = 0.0f;
    bool c = false;
};

#if defined(FAULT_MEMBER_TWICE)
// `a` filled twice and `b` never, with as many fields as members.
inline constexpr auto kFields = std::make_tuple(
    setting_field("a", &Record::a), setting_field("b", &Record::a), setting_field("c", &Record::c));
#elif defined(FAULT_KEY_TWICE)
inline constexpr auto kFields = std::make_tuple(
    setting_field("a", &Record::a), setting_field("a", &Record::b), setting_field("c", &Record::c));
#elif defined(FAULT_ALIAS_IS_A_KEY)
inline constexpr auto kFields =
    std::make_tuple(setting_field("a", &Record::a), setting_field("b", &Record::b),
                    aliased_setting_field("c", "a", &Record::c));
#elif defined(FAULT_MEMBER_MISSING)
inline constexpr auto kFields =
    std::make_tuple(setting_field("a", &Record::a), setting_field("c", &Record::c));
#endif

using Checked = RecordOf<kFields>;

}  // namespace vanto
