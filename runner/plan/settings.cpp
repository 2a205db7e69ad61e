/*
 * Keeps the runner's settings in one table and lets the functions below it work from its rows. A
 * row ties a setting's name to the runner_settings member that holds it, a mask of flags and its
 * help text. runner_settings_table binds the rows to one settings object, while set_values walks
 * the same rows to store texts by name, the member's type choosing how a text is taken. A setting
 * without a row is therefore unknown to both. judging_rules does not use the table: it names its
 * five members itself.
 */
#include "runner/plan/settings.hpp"

namespace {

using namespace runner_setting;

// The type of the member pointer decides how set_values reads a text, so changing a member's type
// changes that too. Flags combine with `|`, as for rompath. The help texts are manual-page source
// in raw strings, so backslashes stay single; in figures_folder the .IR must remain at the start
// of its line, since roff sees a macro call only there. The limits 16, 32, 1024, 100,000 and 64
// MiB are plain text here and must be changed together with k_max_ramsizes, k_max_bioses,
// k_most_jobs and waiting_bound.
const setting<runner_settings> k_schema[] = {
    {"executable", &runner_settings::executable, k_shapes,
     R"(The emulator executable. A relative path is taken from the start folder; it must exist.)"},
    {"str", &runner_settings::str, k_shapes,
     R"(How long each run lasts: written into the emulator INI as seconds to run, or as frames to run with \fBhack_ftr\fR. Must not be empty.)"},
    {"listxml_file", &runner_settings::listxml_file, k_feeds,
     R"(A ready machine listing to use, kept in the output folder as a copy, \fIlistxml.xml\fR (a clone of its blocks where the file system makes one), which no later change of the file changes, where a recording of the pass finds the components of its machines. When it is not set, the emulator writes its listing (\fB\-listxml\fR) into \fIlistxml.xml\fR in the output folder.)"},
    {"use_autosave", &runner_settings::use_autosave, k_shapes,
     R"(Adds a second emulator start with \fB\-autosave\fR for machines that support save states.)"},
    {"use_ramsize", &runner_settings::use_ramsize, k_shapes,
     R"(Reads the RAM sizes of machines of the \(lqnolt\(rq flavour and runs one variant per RAM size (at most 16).)"},
    {"write_mng", &runner_settings::write_mng, k_shapes, R"(Records an MNG movie of every run.)"},
    {"use_valgrind", &runner_settings::use_valgrind, k_shapes,
     R"(Not available; a value other than 0 only prints a notice.)"},
    {"rompath", &runner_settings::rompath, k_shapes | k_path,
     R"(ROM folder of the emulator, written into the emulator INI.)"},
    {"use_bios", &runner_settings::use_bios, k_shapes,
     R"(Reads the BIOS sets of machines and runs one variant per BIOS set (at most 32).)"},
    {"use_sound", &runner_settings::use_sound, k_shapes,
     R"(When 0 the emulator INI switches sound off.)"},
    {"use_throttle", &runner_settings::use_throttle, k_shapes,
     R"(When 0 the emulator INI switches throttling off.)"},
    {"use_debug", &runner_settings::use_debug, k_shapes,
     R"(Runs the emulator with its debugger and a debug script.)"},
    {"xpath_expr", &runner_settings::xpath_expr, k_shapes,
     R"(XPath expression that selects the machines to test, with the placeholder DRIVER_ROOT for the machine elements. When empty every machine of the listing is a candidate. Expressions that look at each machine alone are read as a stream, large listings in pieces on several threads (see the README).)"},
    {"use_devices", &runner_settings::use_devices, k_shapes, R"(Runs the device-file variants.)"},
    {"hack_ftr", &runner_settings::hack_ftr, k_shapes,
     R"(Writes frames to run instead of seconds to run; \fBstr\fR must then be at least 2.)"},
    {"hack_biospath", &runner_settings::hack_biospath, k_shapes,
     R"(Writes the ROM folder into the emulator INI under the key \(lqbiospath\(rq instead of \(lqrompath\(rq.)"},
    {"hack_mngwrite", &runner_settings::hack_mngwrite, k_shapes,
     R"(MNG movies go into the folder \fImng\fR.)"},
    {"use_nonrunnable", &runner_settings::use_nonrunnable, k_shapes,
     R"(Also tests machines that the listing marks as not runnable.)"},
    {"output_folder", &runner_settings::output_folder, k_output,
     R"(Folder of the result documents, the listing, the emulator's default INI, the journal and the stored output; created when missing.)"},
    {"device_file", &runner_settings::device_file, k_shapes | k_path,
     R"(Device file to use for every machine instead of the machine's own \fIvtl_<machine>.xml\fR.)"},
    {"use_isbios", &runner_settings::use_isbios, k_shapes,
     R"(Also tests machines that the listing marks as BIOS sets.)"},
    {"store_output", &runner_settings::store_output, k_shapes,
     R"(Greater than 0: keeps what the emulator wrote in the output folder, in a folder named after the run; exactly 2: only its \fIsnap\fR folders.)"},
    {"clear_output_folder", &runner_settings::clear_output_folder, k_shapes,
     R"(Allows an output folder that exists already and empties it before the pass. An output folder that is the start folder or holds it is refused.)"},
    {"test_createconfig", &runner_settings::test_createconfig, k_shapes,
     R"(Has the emulator write its default INI (\fB\-showconfig\fR) into the output folder.)"},
    {"additional_options", &runner_settings::additional_options, k_shapes,
     R"(Options appended to every emulator command line, split at blanks; double quotes group a value that holds blanks.)"},
    {"skip_mandatory", &runner_settings::skip_mandatory, k_shapes,
     R"(Skips the plain run of machines that have a mandatory device.)"},
    {"osdprocessors", &runner_settings::osdprocessors, k_shapes,
     R"(Value of the environment variable \fBOSDPROCESSORS\fR for the emulator.)"},
    {"print_xpath_results", &runner_settings::print_xpath_results, k_shapes,
     R"(Writes the listing elements that \fBxpath_expr\fR selected into \fIxpath_results.xml\fR in the output folder.)"},
    {"test_softreset", &runner_settings::test_softreset, k_shapes,
     R"(The debug script performs a soft reset first; needs \fBuse_debug\fR.)"},
    {"hack_strell", &runner_settings::hack_strell, k_shapes,
     R"(Adjustments for the pinball flavour: a listing fix-up, a default source file and extra emulator options.)"},
    {"write_avi", &runner_settings::write_avi, k_shapes, R"(Records an AVI movie of every run.)"},
    {"verbose", &runner_settings::verbose, k_pace,
     R"(Prints the settings, the command lines and the system calls.)"},
    {"write_wav", &runner_settings::write_wav, k_shapes, R"(Records a WAV file of every run.)"},
    {"use_dipswitches", &runner_settings::use_dipswitches, k_shapes,
     R"(Runs one variant per DIP switch value that is not the default.)"},
    {"use_configurations", &runner_settings::use_configurations, k_shapes,
     R"(Runs one variant per configuration value that is not the default.)"},
    {"hashpath", &runner_settings::hashpath, k_shapes | k_path,
     R"(Folder of the software lists: written into the emulator INI and passed to the emulator's software listing (\fB\-listsoftware\fR).)"},
    {"use_softwarelist", &runner_settings::use_softwarelist, k_shapes,
     R"(Tests the software items of machines that have software lists; needs \fBhashpath\fR.)"},
    {"jobs", &runner_settings::jobs, k_pace,
     R"(Machines tested at once, each in a run folder of its own, at most 1024; 0 means one per processor the runner may use (its CPU set). The result documents, the stored folders and the log are those of a pass with 1. A slot takes the next machine as soon as its own is done; a finished machine waits, holding only its log text, until the machines before it are printed, and at 100,000 such machines or 64 MiB of their log text no further machine starts until they are.)"},
    {"run_timeout", &runner_settings::run_timeout, k_limits,
     R"(Seconds of wall time that one emulator start may take; 0 means no limit. At the limit the emulator's process group gets SIGTERM and, 5 seconds later, SIGKILL; the result then has the attribute \fBtimeout\fR.)"},
    {"resume", &runner_settings::resume, k_pace, R"(1 goes on with an interrupted pass: the output folder is not cleared, the listing in it is used, the machines of the journal are skipped and what a machine that was cut short left is removed.)"},
    {"shard", &runner_settings::shard, k_feeds,
     R"(\(lq\fIk\fR/\fIn\fR\(rq: the runner is shard \fIk\fR of \fIn\fR of a pass across hosts, as with \fB\-\-shard\fR. A text that is not of that form, with \fIk\fR from 1 to \fIn\fR, is refused at start-up. The runners of such a pass name their run and temporary folders after their host too.)"},
    {"figures_folder", &runner_settings::figures_folder, k_pace,
     R"(The folder whose figures file (see \fBFILES\fR) hands the machines out longest first; none means the output folder, as the last pass left it. With an earlier pass's figures the machines that took longest start first, by the wall time of their runs together, and those without a figure follow in the order of the listing, so that the few long machines do not start last. The log, the documents and the stored folders are still those of the listing's order. Without figures the machines go in the order of the listing. The preparation of a pass across hosts keeps the figures of the pass before in
.IR output_folder /vtl_figures.earlier.txt
for its shards, however it clears the folder.)"},
    {"rerun_changed", &runner_settings::rerun_changed, k_pace,
     R"(After the pass, each run whose judged outcome or compared values differ from its document in the pass before (\fBrerun_reference\fR) is run again this many times, 0 to 10, in the same slots as any run; each rerun's document and figures are kept in the folder \fIvtl_reruns\fR of the output folder (see \fBFILES\fR). A rerun that gives the pass before's result makes the run flaky on this build; reruns that all give the first run's result confirm the change. The pass's own documents stay as they are. A shard reruns its own runs, and a resumed pass neither loses nor repeats a rerun.)"},
    {"rerun_reference", &runner_settings::rerun_reference, k_pace,
     R"(The output folder of the pass before, whose documents the reruns' choice sets this pass's against; \fBfigures_folder\fR when not given. With neither, no run is run again.)"},
    {"ignore_exitcode_4", &runner_settings::ignore_exitcode_4, k_judging,
     R"(The exit code 4 is no failure, as the report builder's \fBignore_exitcode_4\fR says: for \fB\-\-against\fR and the progress line's count of failing runs.)"},
    {"show_memleaks", &runner_settings::show_memleaks, k_judging,
     R"(The memory-leak warning in standard error is a finding, as the report builder's \fBshow_memleaks\fR says: for \fB\-\-against\fR and the progress line.)"},
    {"show_clipped", &runner_settings::show_clipped, k_judging,
     R"(Clipped sound samples are a finding, as the report builder's \fBshow_clipped\fR says: for \fB\-\-against\fR and the progress line.)"},
    {"print_stdout", &runner_settings::print_stdout, k_judging,
     R"(Any standard output is a finding, as the report builder's \fBprint_stdout\fR says: for \fB\-\-against\fR and the progress line.)"},
    {"print_stderr", &runner_settings::print_stderr, k_judging,
     R"(Any standard error is a finding, as the report builder's \fBprint_stderr\fR says: for \fB\-\-against\fR and the progress line.)"},
};

}  // namespace

// The one way to the table from outside this file, as k_schema itself sits in the unnamed
// namespace. The rows have static storage, so they last as long as the program.
settings_schema<runner_settings> runner_settings_schema() {
    return k_schema;
}

// Takes the settings by non-const reference because the binding is to this very object, not to the
// schema in general: two settings objects need a table each.
config_table runner_settings_table(runner_settings& s) {
    // Needed only to satisfy bind_schema. The list ends with this call, so a caller gets the table
    // and nothing of what the list may hold.
    std::vector<std::string> refused;
    return bind_schema(runner_settings_schema(), s, refused);
}

// Gathers the switches that decide what counts as a finding, the same five members whose rows
// carry k_judging. A further judging switch needs both a row in the table and a place here.
judging runner_settings::judging_rules() const {
    // The values are matched to the fields of `judging` by position alone. As all five are bool,
    // two in the wrong order would still compile and quietly swap their rules, so keep this order
    // in step with the struct.
    return {static_cast<bool>(ignore_exitcode_4), static_cast<bool>(show_memleaks),
            static_cast<bool>(show_clipped), static_cast<bool>(print_stdout),
            static_cast<bool>(print_stderr)};
}

// Stores the pairs in the order given, so for a name that comes twice the later text wins, except
// that an empty or absent one does not undo a number: "jobs" as "4" and then "" leaves 4. Members
// without a pair keep what they held, which lets values be laid over settings filled earlier. The
// ranges named in the help texts are not applied here: "jobs" as "5000" goes through to_int like
// any other number, and the limit of 1024 is not looked at.
void set_values(runner_settings& settings,
                const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    for (const auto& [name, value] : values) {
        // Looks through all rows for each pair, without stopping at a match; the names in the
        // table differ, so at most one row takes the value. A name that no row has changes nothing
        // and is not reported.
        for (const setting<runner_settings>& row : runner_settings_schema()) {
            if (name != row.name) {
                continue;
            }
            // get_if gives null unless the row's member is of the type asked for, so these
            // branches try int, then flag, and leave the text members for last. What it gives is a
            // pointer to the member pointer, hence the two stars below: one reaches the member
            // pointer, the other applies it to `settings`.
            if (const auto* number = std::get_if<int runner_settings::*>(&row.member)) {
                // An absent or empty text means "not given" for a number: the member keeps its
                // value or default instead of becoming whatever to_int makes of an empty text.
                if (value && !value->empty()) {
                    settings.** number = to_int(*value);
                }
            } else if (const auto* on = std::get_if<flag runner_settings::*>(&row.member)) {
                // The same rule as for int members, but a flag is a type of its own that keeps its
                // number in `value`, so the number is written there.
                if (value && !value->empty()) {
                    (settings.**on).value = to_int(*value);
                }
            } else {
                // Text members take the optional as it is, with no test for empty: an absent value
                // replaces an earlier text, and so does an empty one, unlike with numbers.
                // std::get throws for a row whose member is of yet another type, so a new kind of
                // setting needs a branch of its own before this one.
                settings.*std::get<growable_string runner_settings::*>(row.member) = value;
            }
        }
    }
}
