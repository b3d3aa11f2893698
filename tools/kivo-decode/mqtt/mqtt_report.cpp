/*
 * Turns each JSON object that json_ hands to the callback into one publish call, its topic built
 * from the path, channel and type.
 */
#include "mqtt/mqtt_report.h"

namespace kivo_decode {

mqtt_report::mqtt_report(const std::string& path, mqtt_publisher& publisher,
                         const mqtt_target& target)
    : json_(path, [path, &publisher, &target](const nlohmann::ordered_json& object) {
          const auto channel = object.find("channel");
          // A missing or non-integer channel becomes 0, which topic() leaves out.
          const int line =
              channel != object.end() && channel->is_number_integer() ? channel->get<int>() : 0;
          std::string payload = json_report::line_of(object);
          payload.pop_back();  // the newline that ends a JSON Lines line
          publisher.publish(target.topic(path, line, object.value("type", "")), std::move(payload));
      }) {}

}  // namespace kivo_decode
