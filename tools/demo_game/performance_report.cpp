/*
 * Builds the report JSON from the dive's samples, mode, renderer and size, plus the data edition
 * and the editor flag; "resolution" is a [width, height] array.
 */
#include "performance_report.h"

namespace demo {

nlohmann::json performanceReport(const Dive& dive, const GameData& data, bool editor) {
    return {{"schema", 1},
            {"samples", dive.samples.samples()},
            {"frames", dive.samples.frames()},
            {"mode", dive.mode},
            {"renderer", dive.renderer},
            {"resolution", {dive.width, dive.height}},
            {"edition", data.edition},
            {"editor", editor}};
}

}  // namespace demo
