/*
 * Builds the failure texts that writers and the walk return, an unset output file showing as an
 * empty name in quotes.
 */
#include "report_writer.hpp"

#include "database.hpp"

failure write_failure(const report_settings& settings, const std::string& why) {
    return fail("could not write to '" + settings.output_file.value_or("") + "': " + why);
}

failure database_failure(const report_settings& settings, const std::string& why) {
    return fail("could not use the database '" +
                history::shown_target(settings.database.value_or("")) + "': " + why);
}
