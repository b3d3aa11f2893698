#include "call_page/call_page_report.h"

namespace kivo_decode {

call_page_report::call_page_report(const std::string& path, std::string generator)
    : page_(path, std::move(generator)), json_(path, [this](const nlohmann::ordered_json& object) {
          // What has no channel belongs to the recording as a whole: line 0.
          const auto channel = object.find("channel");
          page_.add_object(
              channel != object.end() && channel->is_number_integer() ? channel->get<int>() : 0,
              object);
      }) {}

}  // namespace kivo_decode
