// The enumerations' names, as tables in the enumerations' order.
#include <array>

#include "vornak_cid.h"

namespace vornak_cid {
namespace {

// N is deduced from each table, so one bounds check serves tables of every length.
template <typename Enum, size_t N>
const char* lookup(const std::array<const char*, N>& names, Enum value) {
    // A value outside the enumeration, as from a cast, must not index the table. A negative one
    // becomes a huge size_t, so the single upper check below rejects it too.
    const auto index = static_cast<size_t>(value);
    // With 4 names, index 3 gives the last one and index 4 gives "unknown". Callers get a pointer
    // to a string literal, which they never free.
    return index < names.size() ? names[index] : "unknown";
}

}  // namespace

// field_kind::unknown and a value outside the enumeration both give "unknown", so the text alone
// cannot tell them apart.
const char* name_of(field_kind kind) {
    static constexpr std::array<const char*, 15> names{"date_time",
                                                       "number",
                                                       "called_number",
                                                       "number_absent",
                                                       "redirection_reason",
                                                       "call_qualifier",
                                                       "name",
                                                       "name_absent",
                                                       "message_waiting",
                                                       "complementary_number",
                                                       "call_type",
                                                       "message_count",
                                                       "forwarded_call_type",
                                                       "redirecting_number",
                                                       "unknown"};
    // Fifteen names need field_kind::unknown to stay last, with value 14. The check sees only the
    // array's length: a list shorter than that length leaves null pointers at its end, and swapped
    // names still compile.
    static_assert(names.size() == static_cast<size_t>(field_kind::unknown) + 1);
    return lookup(names, kind);
}

const char* name_of(absence_reason reason) {
    static constexpr std::array<const char*, 6> names{
        "none", "unavailable", "withheld", "international", "public_telephone", "service_conflict"};
    static_assert(names.size() == static_cast<size_t>(absence_reason::service_conflict) + 1);
    return lookup(names, reason);
}

const char* name_of(verdict outcome) {
    static constexpr std::array<const char*, 4> names{"ok", "bad_checksum", "incomplete",
                                                      "bad_structure"};
    // A new verdict placed after bad_structure would pass this check and be named "unknown", so
    // the check must name the last enumerator.
    static_assert(names.size() == static_cast<size_t>(verdict::bad_structure) + 1);
    return lookup(names, outcome);
}

const char* name_of(dtmf_end end) {
    static constexpr std::array<const char*, 5> names{"end_key", "key_gap", "line_event",
                                                      "too_many_keys", "cut_off"};
    static_assert(names.size() == static_cast<size_t>(dtmf_end::cut_off) + 1);
    return lookup(names, end);
}

const char* name_of(checksum_state state) {
    static constexpr std::array<const char*, 3> names{"ok", "bad", "missing"};
    static_assert(names.size() == static_cast<size_t>(checksum_state::missing) + 1);
    return lookup(names, state);
}

const char* name_of(fsk_modem modem) {
    static constexpr std::array<const char*, 2> names{"bell202", "v23"};
    static_assert(names.size() == static_cast<size_t>(fsk_modem::v23) + 1);
    return lookup(names, modem);
}

const char* name_of(character_format format) {
    static constexpr std::array<const char*, 2> names{"eight_data_bits",
                                                      "seven_data_bits_even_parity"};
    static_assert(names.size() ==
                  static_cast<size_t>(character_format::seven_data_bits_even_parity) + 1);
    return lookup(names, format);
}

const char* name_of(alert_kind kind) {
    static constexpr std::array<const char*, 3> names{"dual_tone", "subscriber_alerting",
                                                      "ring_pulse"};
    static_assert(names.size() == static_cast<size_t>(alert_kind::ring_pulse) + 1);
    return lookup(names, kind);
}

const char* name_of(dtmf_form form) {
    static constexpr std::array<const char*, 2> names{"start_key", "number_then_hash"};
    static_assert(names.size() == static_cast<size_t>(dtmf_form::number_then_hash) + 1);
    return lookup(names, form);
}

}  // namespace vornak_cid
