/*
 * Builds the report object that matches the chosen output format and supplies what stands beside
 * it: the CSV header row, the standard-error lines for warnings and failures, and the wording of a
 * sample rate.
 */
#include "output_formats.h"

#include <cmath>
#include <cstdio>

#include "csv_report.h"
#include "decode/csv_rows.h"
#include "json_report.h"
#include "text_report.h"

namespace kivo_decode {

std::unique_ptr<vornak_decode::report> make_report(output_format format,
                                                   vornak_decode::receiver_choice receivers,
                                                   const std::string& path, file_output& out) {
    switch (format) {
        case output_format::json:
            return std::make_unique<json_report>(path, receivers, out);
        case output_format::csv:
            return std::make_unique<csv_report>(path, receivers, out);
        case output_format::text:
            break;
    }
    // The text report takes no receiver choice: it goes by each finding's own source to decide on
    // the extra lines.
    return std::make_unique<text_report>(path, out);
}

std::string report_preamble(output_format format, vornak_decode::receiver_choice receivers) {
    return format == output_format::csv ? vornak_decode::csv_header(receivers) : "";
}

void error_report::warning(const std::string& text) {
    out_.err("kivo-decode: " + path_ + ": warning: " + text + "\n");
}

void error_report::error(const std::string& reason) {
    out_.err("kivo-decode: " + path_ + ": " + reason + "\n");
}

std::string rate_text(double rate) {
    char text[32];
    // "%g" alone keeps six significant digits and would turn 1000000 into "1e+06", so whole rates
    // go through "%.0f".
    std::snprintf(text, sizeof text, rate == std::floor(rate) ? "%.0f" : "%g", rate);
    return text;
}

}  // namespace kivo_decode
