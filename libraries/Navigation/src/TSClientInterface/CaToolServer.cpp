/*
 * Translates status numbers of the tool server into fixed texts. The table is searched from the
 * top by number, so its order does not affect the result as long as each number occurs once. The
 * returned pointers refer to string literals: they stay valid for the whole run and must not be
 * freed.
 */
#include "TSClientInterface/CaToolServer.h"

#include "Base/LogLine.h"

#include <iterator>

namespace {

struct StatusText
{
    int status;
    const char* text;
};

// The texts are shown to users and compared by callers: keep them verbatim.
const StatusText statusTexts[] = {
    {-23, "Tool does not have normal vectors"},
    {-22, "Initialization error"},
    {-21, "Tools are too far from reference"},
    {-20, "Calibration error"},
    {-19, "Maximal number of clients reached"},
    {-18, "Wrong request from client"},
    {-17, "Requested socket is already in use"},
    {-16, "Missing plugs of a multiplug tool"},
    {-15, "Problem reading tool info"},
    {-14, "Problem initializing OptoTrak"},
    {-13, "Problem initializing stroberbox"},
    {-12, "Problem initializing comport"},
    {-11, "Unknown tool"},
    {-10, "Tool not in view"},
    {-9, "Reference not in view"},
    {-8, "Unexpected packet received"},
    {-7, "Remote error message"},
    {-6, "Tool set has changed"},
    {-5, "Connection error"},
    {-4, "Incompatiple protocol"},
    {-3, "Unknown hostname"},
    {-2, "Server timeout"},
    {-1, "No connection with toolserver"},
    {0, "Toolserver OK"},
    {1, "Waiting for packets"},
    {2, "Footswitch pressed"},
    {3, "Footswitch released"},
};

} // namespace

CaToolServer::~CaToolServer() = default;

const char* CaToolServer::getMessage(int status)
{
    for (const StatusText& entry : statusTexts) {
        if (entry.status == status)
            return entry.text;
    }
    // Reached for a status outside -23 to 3, such as 4. The caller still gets a printable text and
    // never null.
    KRV_ERROR << "No error message for status: " << status;
    return "Unknown message for this status";
}
