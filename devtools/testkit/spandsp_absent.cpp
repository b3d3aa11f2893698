// The spandsp wrappers where spandsp is not built (Windows): each says so by throwing.
#include <stdexcept>

#include "testkit/spandsp_caller_id.h"
#include "testkit/spandsp_keys.h"

namespace test {
namespace {

[[noreturn]] void absent() {
    throw std::runtime_error("spandsp is not built for this system");
}

}  // namespace

bool spandsp_available() {
    return false;
}

std::vector<uint8_t> spandsp_sdmf_body(const std::string&, const std::string&) {
    absent();
}
std::vector<uint8_t> spandsp_mdmf_body(cid_standard, const std::string&, const std::string&,
                                       const std::string&) {
    absent();
}
std::vector<int16_t> adsi_signal(cid_standard, std::span<const uint8_t>, float) {
    absent();
}
void add_noise(std::vector<int16_t>&, float, int, size_t, std::optional<size_t>) {
    absent();
}
std::vector<int16_t> on_line(std::span<const int16_t>, float, std::optional<float>, int, int, int) {
    absent();
}
std::vector<std::vector<uint8_t>> adsi_receive(cid_standard, std::span<const int16_t>) {
    absent();
}
std::vector<int16_t> spandsp_keys(const std::string&, int, int, int, int) {
    absent();
}

}  // namespace test
