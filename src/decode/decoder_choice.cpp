/*
 * Sorts the kinds of finding into decoders that a user can pick by name. Each kind gets one bit,
 * taken from its place in the variant finding::what, and each decoder holds the bits of its kinds.
 * The tables are built and checked at compile time, so at run time reports() and is_caller_id()
 * only test the bit of f.what.index().
 */
#include "decode/decoder_choice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <type_traits>
#include <utility>

namespace vornak_decode {
namespace {

using finding_kinds = decltype(finding::what);

template <typename T, typename Variant>
struct index_of;

// Finds the place of T among the variant's types: the third has index 2, and so the bit 4. For a
// type that is not there the search gives the number of types, which the assertion below turns
// into a build error.
template <typename T, typename... Kinds>
struct index_of<T, std::variant<Kinds...>> {
    static constexpr size_t value = [] {
        constexpr std::array<bool, sizeof...(Kinds)> same{std::is_same_v<T, Kinds>...};
        return static_cast<size_t>(std::find(same.begin(), same.end(), true) - same.begin());
    }();
    static_assert(value < sizeof...(Kinds), "not a kind of finding");
};

// The bit that stands for findings of kind T.
template <typename T>
constexpr uint32_t kind_bit = uint32_t{1} << index_of<T, finding_kinds>::value;

static_assert(std::variant_size_v<finding_kinds> <= 32, "a bit per kind of finding");

// Line events belong to no decoder: the host hands them over, and every choice reports them.
constexpr uint32_t always_reported = kind_bit<event_finding>;

struct decoder_name {
    std::string_view name;
    std::string_view what;
};

constexpr std::array<decoder_name, 2> decoder_names{{
    {"cid",
     "caller ID: FSK messages with their carrier and stray bytes, caller IDs sent as keys, and "
     "alerting signals with their acknowledgements"},
    {"dtmf", "DTMF keys, one by one and gathered into strings"},
}};

// The decoder each kind of finding belongs to.
struct kind_row {
    uint32_t kind;
    std::string_view decoder;
};

constexpr std::array<kind_row, 9> kind_rows{{
    {kind_bit<carrier_finding>, "cid"},
    {kind_bit<message_finding>, "cid"},
    {kind_bit<stray_finding>, "cid"},
    {kind_bit<dtmf_caller_id_finding>, "cid"},  // the tool's and the line receiver's
    {kind_bit<alert_finding>, "cid"},
    {kind_bit<acknowledgement_finding>, "cid"},
    {kind_bit<japanese_message_finding>, "cid"},
    {kind_bit<key_finding>, "dtmf"},
    {kind_bit<keys_finding>, "dtmf"},
}};

constexpr uint32_t kinds_of(std::string_view decoder) {
    uint32_t kinds = 0;
    for (const kind_row& row : kind_rows) {
        // A name that matches no row adds nothing, so a misspelt decoder in kind_rows loses its
        // bits and fails the coverage check below.
        kinds |= row.decoder == decoder ? row.kind : 0;
    }
    return kinds;
}

constexpr std::array<decoder, decoder_names.size()> decoder_table = [] {
    std::array<decoder, decoder_names.size()> table{};
    for (size_t i = 0; i < decoder_names.size(); ++i) {
        table[i] = {decoder_names[i].name, decoder_names[i].what, kinds_of(decoder_names[i].name)};
    }
    return table;
}();

static_assert(
    [] {
        // The nine rows and the event bit make ten kinds, so the union must be 1023, ten ones in
        // binary. A new kind of finding does not build until it has a row or joins
        // always_reported.
        uint32_t covered = always_reported;
        for (const decoder& d : decoder_table) {
            covered |= d.kinds;
        }
        return covered == (uint32_t{1} << std::variant_size_v<finding_kinds>)-1;
    }(),
    "every kind of finding belongs to a decoder, or a full decoding would drop it");

bool same_name(std::string_view a, std::string_view b) {
    // Lengths must agree too, so "CID" matches "cid" but "ci" does not. The casts matter because
    // std::tolower is undefined for negative values other than EOF.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

const decoder* find_decoder(std::string_view name) {
    const auto* found = std::find_if(decoder_table.begin(), decoder_table.end(),
                                     [&](const decoder& d) { return same_name(d.name, name); });
    // Points into a table that lives as long as the program, so the caller never frees it.
    return found != decoder_table.end() ? found : nullptr;
}

std::string decoder_list() {
    std::string list;
    for (const decoder& d : decoder_table) {
        list += (list.empty() ? "" : ", ") + std::string(d.name) + " (" + std::string(d.what) + ")";
    }
    return list;
}

decoder_choice decoder_choice::all() {
    decoder_choice every;
    for (const decoder& d : decoder_table) {
        every.add(d);
    }
    return every;
}

bool decoder_choice::reports(const finding& f) const {
    // Events pass even when no decoder was added, as their bit is put in here and not stored in
    // kinds_.
    return ((kinds_ | always_reported) & (uint32_t{1} << f.what.index())) != 0;
}

bool is_caller_id(const finding& f) {
    // Covers carriers, alerts and acknowledgements besides the messages, so caller_id_merge drops
    // those of the tool as well when the line receiver works alone.
    constexpr uint32_t caller_id_kinds = kinds_of("cid");
    return (caller_id_kinds & (uint32_t{1} << f.what.index())) != 0;
}

}  // namespace vornak_decode
