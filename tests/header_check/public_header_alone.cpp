// Compiled with the tree's warnings and -Werror and nothing but the public include folder:
// the header must need nothing else.
#include "vornak_ktool.h"

namespace {
class quiet_sink final : public IKivoToolSink {
public:
    int32_t query_gain_bypass() override { return 0; }
    void on_dtmf_digit(uint32_t) override {}
    void on_cid_carrier() override {}
    void on_cid_byte(uint32_t) override {}
};
}  // namespace

IKivoTool* header_check_create() {
    static quiet_sink sink;
    create_vornak_ktool_fn create = &create_vornak_ktool;
    return create(&sink, 0);
}
