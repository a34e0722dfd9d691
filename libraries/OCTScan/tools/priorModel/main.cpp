// Writes the layer-distance prior model as the XML document the layer
// segmentation loads from its resources. Usage: krvPriorModelGenerator <output file>

#include "PriorModelBuilder.h"
#include "PriorModelTables.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using krv::oct::priorModel::PriorMap;
namespace model = krv::oct::priorModel;

// Hundredths as a decimal number with two places.
void writeHundredths(std::ostream& out, long long value)
{
    // The sign goes out first, because the division drops it for small values: -5 becomes "-0.05",
    // while formatting -5 directly would give "0.-5".
    if (value < 0) {
        out << '-';
        value = -value;
    }
    char digits[32];
    // Two digits after the point are padded with zeros, so 1234 gives "12.34" and 7 gives "0.07".
    std::snprintf(digits, sizeof digits, "%lld.%02lld", value / 100, value % 100);
    out << digits;
}

// Rows in document order: the first written row is the last grid row.
void writeMatrix(std::ostream& out, const char* tag, const std::vector<long long>& values)
{
    out << "      <" << tag << ">\n";
    // values must hold kRows * kColumns entries, row by row; the size is not checked here. The
    // first row written starts at index 274 * 236 = 64664.
    for (int row = model::kRows - 1; row >= 0; --row) {
        out << "        <row>";
        for (int column = 0; column < model::kColumns; ++column) {
            if (column > 0)
                out << ' ';
            writeHundredths(out, values[row * model::kColumns + column]);
        }
        out << "</row>\n";
    }
    out << "      </" << tag << ">\n";
}

void writeDistribution(std::ostream& out, const PriorMap& map)
{
    out << "    <Distribution Description=\"Distance from the top to the bottom surface in micrometres\">\n"
        << "      <Top_Layer_Name>" << map.top << "</Top_Layer_Name>\n"
        << "      <Bottom_Layer_Name>" << map.bottom << "</Bottom_Layer_Name>\n"
        << "      <Spacing Description=\"Micrometres between columns (x) and rows (y)\"><x>" << model::kColumnSpacing
        << "</x><y>" << model::kRowSpacing << "</y></Spacing>\n"
        << "      <Dimension Description=\"Values per row (x), rows (y)\"><x>" << model::kColumns << "</x><y>"
        << model::kRows << "</y></Dimension>\n";
    writeMatrix(out, "Mean_matrix", map.mean);
    writeMatrix(out, "Variance_matrix", map.threeDeviations);
    out << "    </Distribution>\n";
}

void writeModel(std::ostream& out, const std::vector<PriorMap>& maps)
{
    // Affects only the two spacings, the only floating-point numbers sent to the stream directly;
    // matrix values are formatted from integers.
    out.precision(10);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<Model Description=\"Layer-distance prior of healthy macular OCT, generated from normative "
           "sector thicknesses; variance matrices hold three standard deviations\">\n"
        << "  <Fovea_position Description=\"Column (x) and row (y) of the fovea\"><x>" << model::kFoveaColumn
        << "</x><y>" << model::kFoveaRow << "</y></Fovea_position>\n"
        << "  <Optic_disc_direction><x>1</x><y>0</y></Optic_disc_direction>\n"
        << "  <Laterality Description=\"Both eyes: nasal and temporal profiles are mixed\">OU</Laterality>\n"
        << "  <Distributions>\n";
    // The maps keep the order in which the builder returns them.
    for (const PriorMap& map : maps)
        writeDistribution(out, map);
    out << "  </Distributions>\n"
        << "</Model>\n";
}

} // namespace

// Returns 0 on success, 1 when the file cannot be written or renamed, and 2 for a wrong argument
// count.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "Usage: " << argv[0] << " <output file>\n";
        return 2;
    }
    const std::string path = argv[1];
    // Written beside the target and renamed, so that a failed run leaves
    // no truncated model behind for the resource compiler.
    const std::string partial = path + ".partial";
    {
        // Binary mode keeps line ends as "\n" on every platform. The enclosing block closes the
        // file before it is renamed.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        writeModel(out, krv::oct::priorModel::PriorModelBuilder().build());
        // Flushing hands buffered bytes to the system, so that a late write error shows in the
        // stream state tested next. A failed open leaves the same state set, so one test covers
        // both.
        out.flush();
        if (!out) {
            std::cerr << "Cannot write " << partial << '\n';
            std::remove(partial.c_str());
            return 1;
        }
    }
    // On POSIX systems this replaces an existing target in one step, so readers find either the
    // old or the new model.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::cerr << "Cannot rename " << partial << " to " << path << '\n';
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
