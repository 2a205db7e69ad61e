// Fills in the settings of a manual page from the program's settings schema: the page's
// "@SETTINGS@" becomes an entry for every setting, in the schema's order.
//
//   settings_page vantrel|brevlin TEMPLATE OUTPUT

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "report/report_settings.hpp"
#include "runner/plan/settings.hpp"

namespace {

template <typename S>
std::string entries(settings_schema<S> schema) {
    std::string out;
    for (const setting<S>& row : schema) {
        out += manual_entry(row);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: settings_page vantrel|brevlin TEMPLATE OUTPUT\n";
        return 2;
    }
    const std::string program = argv[1];
    std::ifstream in(argv[2]);
    std::stringstream page;
    page << in.rdbuf();
    std::string text = page.str();
    const std::string mark = "@SETTINGS@\n";
    const std::size_t at = text.find(mark);
    if (!in || at == std::string::npos) {
        std::cerr << "settings_page: no " << mark << "in " << argv[2] << "\n";
        return 1;
    }
    text.replace(at, mark.size(),
                 program == "vantrel" ? entries(runner_settings_schema())
                                      : entries(report_settings_schema()));
    std::ofstream out(argv[3]);
    out << text;
    return out.good() ? 0 : 1;
}
