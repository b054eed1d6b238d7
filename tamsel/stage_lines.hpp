#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace vanto::tamsel {

/// The stages of a segmentation, numbered as their lines on standard output show them.
enum class Stage : int {
    kNormals = 1,
    kChunking,
    kChunkGrowth,
    kReconciliation,
    kGlobalReassignment,
    kDone,
};
inline constexpr int kStageCount = static_cast<int>(Stage::kDone);

/// How a stage line names a switch.
inline const char* switch_text(bool enabled) { return enabled ? "enabled" : "disabled"; }

/// "[tamsel] Stage <n>/<kStageCount>: " followed by `parts`, each in the stream's default format
/// (six significant digits for a double).
template <typename... Parts>
std::string stage_line(Stage stage, const Parts&... parts) {
    std::ostringstream line;
    line << "[tamsel] Stage " << static_cast<int>(stage) << "/" << kStageCount << ": ";
    (line << ... << parts);
    return line.str();
}

/// Writes stage_line(stage, parts...) to standard output, ended by a newline and a flush.
template <typename... Parts>
void write_stage_line(Stage stage, const Parts&... parts) {
    std::cout << stage_line(stage, parts...) << std::endl;
}

}  // namespace vanto::tamsel
