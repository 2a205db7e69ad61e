#pragma once

// The result document: the one place its element and attribute names are spelled, for the
// runner that writes it and the report builder that reads it.
//
//   <output name sourcefile [bios ramsize dipswitch dipvalue configuration confsetting
//           autosave mandatory]>
//     <devices [option-name=value...]><option name value/>...</devices>
//     <result exitcode [timeout] stdout stderr [stdout_cut stderr_cut]>
//       <dir name>... <file name size crc [png_width png_height png_size png_crc]
//                            [width height frames]><frame number size crc/>...
//     </result>...
//   </output>

namespace result_schema {

inline constexpr const char* k_output = "output";
inline constexpr const char* k_name = "name";
inline constexpr const char* k_sourcefile = "sourcefile";
inline constexpr const char* k_bios = "bios";
inline constexpr const char* k_ramsize = "ramsize";
inline constexpr const char* k_dipswitch = "dipswitch";
inline constexpr const char* k_dipvalue = "dipvalue";
inline constexpr const char* k_configuration = "configuration";
inline constexpr const char* k_confsetting = "confsetting";
inline constexpr const char* k_autosave = "autosave";
inline constexpr const char* k_mandatory = "mandatory";
inline constexpr const char* k_yes = "yes";

inline constexpr const char* k_devices = "devices";
inline constexpr const char* k_option = "option";
inline constexpr const char* k_value = "value";

inline constexpr const char* k_result = "result";
inline constexpr const char* k_exitcode = "exitcode";
inline constexpr const char* k_timeout = "timeout";
inline constexpr const char* k_stdout = "stdout";
inline constexpr const char* k_stderr = "stderr";
// After a stream's attribute name: the bytes left out of a captured text that was cut.
inline constexpr const char* k_cut_suffix = "_cut";

inline constexpr const char* k_dir = "dir";
inline constexpr const char* k_file = "file";
inline constexpr const char* k_frame = "frame";
inline constexpr const char* k_size = "size";
inline constexpr const char* k_crc = "crc";
inline constexpr const char* k_png_width = "png_width";
inline constexpr const char* k_png_height = "png_height";
inline constexpr const char* k_png_size = "png_size";
inline constexpr const char* k_png_crc = "png_crc";
inline constexpr const char* k_width = "width";
inline constexpr const char* k_height = "height";
inline constexpr const char* k_frames = "frames";
inline constexpr const char* k_number = "number";

// The folder of a run whose files are its snapshots.
inline constexpr const char* k_snapshot_folder = "snap";

// What the comparison report compares, in its order: of the first result, its exit code,
// time limit and standard error, and the CRC of the first snapshot's image data.
inline constexpr const char* k_compared[4] = {k_exitcode, k_timeout, k_stderr, k_png_crc};

}  // namespace result_schema
