/*
 * Holds what depends on the output format: the choice of report class and the header text that
 * comes before the inputs. Text is what make_report() falls back to after the switch.
 */
#include "report.h"

#include <cmath>
#include <cstdio>

#include "csv_report.h"
#include "json_report.h"
#include "text_report.h"

namespace kivo_decode {

std::unique_ptr<report> make_report(output_format format, const std::string& path,
                                    file_output& out) {
    switch (format) {
        case output_format::json:
            return std::make_unique<json_report>(path, out);
        case output_format::csv:
            return std::make_unique<csv_report>(path, out);
        case output_format::text:
            break;
    }
    return std::make_unique<text_report>(path, out);
}

std::string report_preamble(output_format format) {
    return format == output_format::csv ? csv_columns : "";
}

std::string rate_text(double rate) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros, so 8000.5 prints as it is.
    std::snprintf(text, sizeof text, rate == std::floor(rate) ? "%.0f" : "%g", rate);
    return text;
}

}  // namespace kivo_decode
