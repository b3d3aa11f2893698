// Entry point, construction and destruction of the tool object.
#include <new>

#include "tool/kivo_toolbox_impl.h"

namespace vornak {

CKivoTool::CKivoTool(IKivoToolSink* host_sink)
    : gain_bypass(0),
      sink(host_sink),
      line_state(line_idle),
      busy(0),
      agc_state{},
      frame_running(false),
      posted_resets{},
      posted_bypass_answer(0),
      bypass_answer_posted(false),
      resets_posted(false) {
    agc_state.agc_reset();
    // Reads the row threshold from the settings file, which it may create.
    init();
    reset();
}

CKivoTool::~CKivoTool() = default;

}  // namespace vornak

// No handler of its own: a failure to allocate or construct reaches the caller, with whatever
// was already built destroyed again.
extern "C" VORNAK_KTOOL_API IKivoTool* create_vornak_ktool(IKivoToolSink* sink, int32_t /*mode*/) {
    IKivoTool* tool = new vornak::CKivoTool(sink);
    tool->add_ref();
    return tool;
}
