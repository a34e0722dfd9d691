/*
 * Serves one client of the tool server on a thread of its own. evaluateClientMessage reads a
 * request into a fixed packet, dispatch checks the connection state and the length, and a handler
 * answers from the shared Toollist with one or more Reply objects. Requests about all tools send a
 * record for each tool and close with a short typeOK reply. The chosen frame of reference, the
 * nearest-tool filter and the last acknowledged tool change are kept per connection. When the loop
 * ends it signals termination, and the destructor waits for that before the object goes away.
 */
#include "TSServer/ClientSocketInterface.h"

#include "Base/Exception.h"
#include "Base/LogLine.h"
#include "Matrix3x3.h"
#include "TSLib/Tool.h"
#include "TSLib/Toollist.h"
#include "Vector3d.h"
#include "krvBase/ThreadUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <iostream>

#define TS_LOG KRV_LOG("toolserver")

namespace {

// These values travel in byte 0 of a frame, so they are fixed by the protocol. dispatch also
// relies on their order: everything from typeConnect to typeGetNormalVector, apart from the
// connect itself, needs an accepted connection.
enum PacketType : unsigned char {
    typeOK = 20,
    typeConnect = 21,
    typeStatus = 22,
    typeToolcheck = 23,
    typeFOR = 24,
    typeMarker = 25,
    typeAllMarker = 26,
    typeImaginary = 27,
    typeAllImaginary = 28,
    typeRigtrans = 29,
    typeAllRigtrans = 30,
    typeNearestTool = 31,
    typeSwitch = 32,
    typeAllRigtransOnSwitch = 33,
    typeAddNormalVectors = 34,
    typeCalibrate = 35,
    typeToolInit = 36,
    typeAllowedNearestTool = 37,
    typeGetNormalVector = 38,
    typeExit = 50,
    typeError = 99
};

const int protocolVersion = 1;
const int nameOffset = 4;
const int nameField = 32;
const int maxRealMarkers = 32;
const int maxImaginaryMarkers = 8;
const int errorTextField = 256;
const int errorReplySize = 8 + errorTextField;
const int toolRecordSize = 560;
// Name and count end at 40, 32 markers of 12 bytes end at 424, and a 4-byte rms makes 428.
const int markerRecordSize = 428;
// The same layout with 8 markers: 40 + 96 = 136, and the rms makes 140.
const int imaginaryRecordSize = 140;
// The rotation takes 36 bytes from 36, the translation 12 from 72 and the rms 4 from 84, which
// makes 88.
const int poseRecordSize = 88;
// 32 vectors from 40 end at 424, and four 4-byte settings follow up to 440.
const int normalsRecordSize = 440;
const int filterSize = 256;
// Error code of a wait for a switch state that did not come in time.
const int switchTimeoutError = 10;

// The smallest frame that holds every field a request type reads; 0 for
// types whose length depends on the tool (checked by their handler).
int minimumRequestSize(unsigned char type)
{
    switch (type) {
    case typeConnect:
        return 12;
    case typeFOR:
    case typeMarker:
    case typeImaginary:
    case typeRigtrans:
    case typeGetNormalVector:
    case typeCalibrate:
        // 4 + 32 = 36 bytes cover the name. A calibrate request also carries markers, whose number
        // is known only once its tool is found, so handlePCalibrate checks the rest.
        return nameOffset + nameField;
    case typeAllRigtransOnSwitch:
        return 12;
    case typeAddNormalVectors:
        return normalsRecordSize;
    case typeToolInit:
        return toolRecordSize;
    case typeAllowedNearestTool:
        return 4 + filterSize;
    default:
        return 1;
    }
}

std::uint32_t readBE32(const AllPacketType& packet, int offset)
{
    // Copied byte by byte with memcpy, so the offset need not suit the alignment of a 32-bit
    // integer.
    std::uint32_t value = 0;
    std::memcpy(&value, packet.bytes.data() + offset, sizeof value);
    return ntohl(value);
}

// The name of a text[32] field; false when it has no terminator.
bool readName(const AllPacketType& packet, int offset, std::string& name)
{
    const char* text = reinterpret_cast<const char*>(packet.bytes.data() + offset);
    // strnlen stops after 32 bytes, so a field without a terminator is not read past its end. The
    // longest accepted name has 31 characters.
    const std::size_t length = strnlen(text, nameField);
    if (length == static_cast<std::size_t>(nameField))
        return false;
    name.assign(text, length);
    return true;
}

} // namespace

// A reply composed from zeros: bytes its type does not define are 0, the
// padding repeats the request's.
class ClientSocketInterface::Reply
{
public:
    // Keeps a reference to the socket for its byte order, so a Reply must not outlive it. The put
    // functions do not check offsets: a field has to lie within the 560-byte packet, and within
    // the given size if it is to be sent.
    Reply(const ClientSocketInterface& socket, const AllPacketType& request, unsigned char type, int size)
        : m_socket(socket), m_size(size)
    {
        m_packet.bytes[0] = type;
        std::copy(request.bytes.begin() + 1, request.bytes.begin() + 4, m_packet.bytes.begin() + 1);
    }

    // Uses the byte order agreed for this connection, so it suits replies sent after a successful
    // connect.
    void putI32(int offset, int value)
    {
        const std::uint32_t converted = m_socket.sockhtonl(static_cast<std::uint32_t>(value));
        std::memcpy(at(offset), &converted, sizeof converted);
    }
    // Big-endian whatever the connection agreed on. Connect and error replies use it, because a
    // client has to read them even before an order is settled.
    void putBE32(int offset, int value)
    {
        const std::uint32_t converted = htonl(static_cast<std::uint32_t>(value));
        std::memcpy(at(offset), &converted, sizeof converted);
    }
    // Narrows to a 4-byte float first; the protocol carries no doubles.
    void putF32(int offset, double value)
    {
        const float converted = m_socket.sockhtonf(static_cast<float>(value));
        std::memcpy(at(offset), &converted, sizeof converted);
    }
    void putVector(int offset, const Vector3d& v)
    {
        putF32(offset, v.x());
        putF32(offset + 4, v.y());
        putF32(offset + 8, v.z());
    }
    // At most field - 1 characters and a terminator.
    void putText(int offset, int field, const std::string& text)
    {
        // The terminator is not written but left over from the zeroed packet, so each text field
        // should be filled only once. A 32-byte field takes 31 characters.
        const std::size_t length = std::min(text.size(), static_cast<std::size_t>(field - 1));
        std::memcpy(at(offset), text.data(), length);
    }
    // Exactly the first `field` characters, without a terminator when longer.
    void putChars(int offset, int field, const std::string& text)
    {
        std::memcpy(at(offset), text.data(), std::min(text.size(), static_cast<std::size_t>(field)));
    }
    // Copies to the same offset it reads from, which works because the name sits at 4 in both
    // request and reply.
    void copyFrom(const AllPacketType& request, int offset, int count)
    {
        std::memcpy(at(offset), request.bytes.data() + offset, static_cast<std::size_t>(count));
    }

    const unsigned char* data() const { return m_packet.bytes.data(); }
    int size() const { return m_size; }

private:
    unsigned char* at(int offset) { return m_packet.bytes.data() + offset; }

    const ClientSocketInterface& m_socket;
    AllPacketType m_packet;
    int m_size;
};

// Takes the list's change count as already known, so a new client is not told of changes made
// before it connected.
ClientSocketInterface::ClientSocketInterface(int socket, Toollist* toolList, int switchTimeout, int idleTimeout)
    : CaServerStreamSocket(socket), m_socketNumber(socket), m_toolList(toolList),
      m_toolChangeCount(toolList ? toolList->getToolChangeCount() : 0), m_switchTimeout(switchTimeout),
      m_idleTimeout(idleTimeout)
{
    // Type 0 is admitted to the nearest-tool search from the start, until the client sends a
    // filter of its own.
    m_nearestToolFilter[0] = 1;
    m_thread = new QThread;
    // Has to come before the thread starts: a slot runs in the thread its object lives in, and
    // without the move the blocking client loop would occupy the creator's thread.
    moveToThread(m_thread);
    KRV_ASSERT(connect(m_thread, SIGNAL(started()), this, SLOT(evaluateClientMessage())));
    m_thread->start(QThread::InheritPriority);
}

// Has to run on a thread other than m_thread, since it waits for that thread to finish.
ClientSocketInterface::~ClientSocketInterface()
{
    std::cout << "current thread " << QThread::currentThread() << "\n"
              << "quitting thread " << m_thread << std::endl;
    // The client loop blocks in a read: ending the stream wakes it, and no
    // thread may still run on this object once it is gone.
    m_stopping = true;
    shutdownStream();
    // The loop sets this future as its last step. Only then does quitting the thread's event loop
    // make sense, because the loop runs inside a slot and holds that event loop up.
    m_loopFinishedFuture.wait();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void ClientSocketInterface::addExitCallback(void (*callback)(ClientSocketInterface*, void*), void* argument)
{
    m_exitCallback = callback;
    m_exitCallbackArgument = argument;
}

void ClientSocketInterface::announceTermination()
{
    // Once only: the server deletes the client on the first signal.
    if (!m_terminationAnnounced.exchange(true))
        emit connectionTerminated();
}

void ClientSocketInterface::evaluateClientMessage()
{
    TS_LOG << "Client thread (" << QThread::currentThread() << ") running.\n";
    AllPacketType packet;
    // Only whole requests count as activity: a peer that trickles a frame
    // byte by byte holds its slot no longer than a silent one.
    QElapsedTimer idle;
    idle.start();
    while (!m_stopping) {
        // Stays -1 when no idle limit is set. Otherwise it is what remains of the limit: with
        // 10000 ms allowed and 4000 ms gone, the read may wait 6000 ms.
        long wait = -1;
        if (m_idleTimeout > 0) {
            wait = m_idleTimeout - static_cast<long>(idle.elapsed());
            if (wait <= 0) {
                TS_LOG << "Closing client socket " << getDescriptor() << ": no request for " << m_idleTimeout
                       << " ms.";
                break;
            }
        }
        // Nothing of an earlier request may show through in this one.
        packet.bytes.fill(0);
        // Goes into the read as the buffer's capacity and is used afterwards as the frame's
        // length, so it has to be set anew in every round.
        int size = static_cast<int>(AllPacketType::size);
        const int status = CaStreamSocket::read(packet.bytes.data(), &size, wait);
        if (status < 0) {
            // Only an incomplete frame, or a wait that ran out, is worth
            // another read; anything else would fail again without end.
            if (status == -2)
                continue;
            TS_LOG << "Error on client socket " << getDescriptor() << " - reading failed. "
                   << "Status: " << status;
            break;
        }
        idle.restart();
        dispatch(packet, size);
        // The loop does not return to the thread's event loop between requests, so events queued
        // for this thread are delivered here.
        QCoreApplication::processEvents();
    }
    // The peer learns at once that this connection is over, not only when
    // the server gets round to deleting it.
    shutdownStream();
    announceTermination();
    QCoreApplication::processEvents();
    // Releases the destructor, so it has to stay the last step: no member may be used after it.
    m_loopFinished.set_value();
}

// On false the error reply is already on its way, and the caller only has to return.
bool ClientSocketInterface::checkLength(AllPacketType& packet, int size, int minimum)
{
    if (size >= minimum)
        return true;
    std::string message = "Request of type " + std::to_string(packet.bytes[0]) + " too short: " +
                          std::to_string(size) + " bytes.";
    handlePError(packet, 11, message);
    return false;
}

void ClientSocketInterface::dispatch(AllPacketType& packet, int size)
{
    // An empty frame counts as type 0, which lies outside the checked range, so it gets error 11
    // below whatever the connection state is.
    const unsigned char type = size > 0 ? packet.bytes[0] : 0;
    const bool checked = type != typeConnect && type != typeExit && type >= typeConnect &&
                         type <= typeGetNormalVector;
    // Comes before the length check, so a client that is not connected hears about its state
    // first, even if the request is also too short.
    if (checked && handleNOTConnected(packet))
        return;
    // The test for 0 comes first and skips checkLength, so an empty frame gets one error reply and
    // not two.
    if (size == 0 || !checkLength(packet, size, minimumRequestSize(type))) {
        if (size == 0)
            handlePError(packet, 11, "Unsupported request on client socket.");
        return;
    }
    switch (type) {
    case typeConnect: handlePConnect(packet); break;
    case typeStatus: handlePStatus(packet); break;
    case typeToolcheck: handlePToolcheck(packet); break;
    case typeFOR: handlePFOR(packet); break;
    case typeMarker: handlePMarker(packet); break;
    case typeAllMarker: handlePAllMarker(packet); break;
    case typeImaginary: handlePImaginary(packet); break;
    case typeAllImaginary: handlePAllImaginary(packet); break;
    case typeRigtrans: handlePRigtrans(packet); break;
    case typeAllRigtrans: handlePAllRigtrans(packet); break;
    case typeNearestTool: handlePNearestTool(packet); break;
    case typeSwitch: handlePSwitch(packet); break;
    case typeAllRigtransOnSwitch: handlePAllRigtransOnSwitch(packet); break;
    case typeAddNormalVectors: handlePAddNormalVectors(packet, size); break;
    case typeCalibrate: handlePCalibrate(packet, size); break;
    case typeToolInit: handlePToolInit(packet); break;
    case typeAllowedNearestTool: handlePAllowedNearestTool(packet); break;
    case typeGetNormalVector: handlePGetNormalVector(packet); break;
    case typeExit: handlePExit(packet); break;
    default: handlePError(packet, 11, "Unsupported request on client socket."); break;
    }
}

void ClientSocketInterface::send(const Reply& reply)
{
    CaStreamSocket::write(reply.data(), reply.size());
}

void ClientSocketInterface::handlePError(AllPacketType& packet, int code, std::string& message)
{
    handlePError(packet, code, message.c_str());
}

void ClientSocketInterface::handlePError(AllPacketType& packet, int code, const char* message)
{
    Reply reply(*this, packet, typeError, errorReplySize);
    // The code is big-endian, so a client whose version was refused can still read it. The text
    // holds at most 255 characters; a null message is sent as an empty one.
    reply.putBE32(4, code);
    reply.putText(8, errorTextField, message ? message : "");
    send(reply);
}

// Returns true when the request has been answered with error 17 and must go no further; state 0
// means connected.
bool ClientSocketInterface::handleNOTConnected(AllPacketType& packet)
{
    if (m_connectionState == 0)
        return false;
    std::string message = "Toolsserver error state: " + std::to_string(m_connectionState);
    handlePError(packet, 17, message);
    return true;
}

void ClientSocketInterface::handlePConnect(AllPacketType& packet)
{
    // Read as big-endian, because the byte order is agreed only further down.
    const int version = static_cast<int>(readBE32(packet, 4));
    if (version != protocolVersion) {
        // Every request that needs a connection is refused from now on, until a connect with the
        // right version sets the state back to 0.
        m_connectionState = 17;
        std::string message = "Incompatible protocol version: " + std::to_string(version) + " != " +
                              std::to_string(protocolVersion);
        handlePError(packet, 18, message);
        return;
    }
    // The client sends the number 1 in its own order. Bytes 0, 0, 0, 1 read as 1 and leave
    // swapping off; bytes 1, 0, 0, 0 read as 16777216 and turn it on.
    const bool swapping = readBE32(packet, 8) != 1u;
    enableByteSwapping(swapping);
    TS_LOG << "Byteswapping " << (swapping ? "on" : "off") << " for connection.\n";
    m_connectionState = 0;
    Reply reply(*this, packet, typeConnect, 12);
    reply.putBE32(4, 1);
    reply.putBE32(8, 1);
    send(reply);
}

void ClientSocketInterface::handlePStatus(AllPacketType& packet)
{
    // The list's status doubles as the error code of the reply, with 0 meaning ready.
    const int status = m_toolList->getStatus();
    if (status == 0) {
        send(Reply(*this, packet, typeOK, 4));
        return;
    }
    handlePError(packet, status, m_toolList->getErrorMsg());
}

// Lists the finished tools, one record each, and acknowledges the current tool change count. Empty
// slots and tools still being created are left out, so the slot numbers in the records may have
// gaps.
void ClientSocketInterface::handlePToolcheck(AllPacketType& packet)
{
    const std::vector<std::shared_ptr<Tool>> tools = m_toolList->shareTools();
    for (std::size_t slot = 0; slot < tools.size(); ++slot) {
        const std::shared_ptr<Tool>& tool = tools[slot];
        if (!tool || !tool->toolCreationComplete())
            continue;
        Reply record(*this, packet, typeToolcheck, toolRecordSize);
        record.putI32(4, static_cast<int>(slot));
        record.putText(8, nameField, tool->getName());
        record.putI32(40, tool->getType() == 15 ? 6 : tool->getType());
        // The caps keep the arrays inside their fields: 32 real markers from 48 end at 432, where
        // the imaginary count sits, and 8 imaginary ones from 436 end at 532, where the ID begins.
        const int real = std::min(static_cast<int>(tool->getNumberOfRealMarkers()), maxRealMarkers);
        record.putI32(44, real);
        for (int k = 0; k < real; ++k)
            record.putVector(48 + 12 * k, tool->getRealMarker(static_cast<unsigned int>(k)));
        const int imaginary =
            std::min(static_cast<int>(tool->getNumberOfImaginaryMarkers()), maxImaginaryMarkers);
        record.putI32(432, imaginary);
        for (int k = 0; k < imaginary; ++k)
            record.putVector(436 + 12 * k, tool->getImaginaryMarker(static_cast<unsigned int>(k)));
        record.putI32(532, tool->getID());
        record.putChars(536, 8, tool->getOwner());
        record.putI32(548, tool->getStartCalibrationPoint());
        record.putI32(552, tool->getCalibrationDate());
        record.putI32(556, static_cast<int>(tool->getNumberOfJacks()));
        send(record);
    }
    // A reference whose slot has been emptied falls back to the camera, for which -1 stands. The
    // index names a slot and not a tool, so a different tool in that slot becomes the reference.
    if (m_referenceToolIndex < 0 || !m_toolList->shareTool(static_cast<unsigned int>(m_referenceToolIndex))) {
        m_referenceToolIndex = -1;
        TS_LOG << "Frame of Reference reset to CAMERA !!!\n";
    }
    // Apart from the constructor, the one place that takes over the count. After a change,
    // requests guarded by toolChangeDetected fail until the client sends a tool check.
    m_toolChangeCount = m_toolList->getToolChangeCount();
    send(Reply(*this, packet, typeOK, 4));
}

void ClientSocketInterface::handlePFOR(AllPacketType& packet)
{
    // Compares four bytes, the terminator included, so a tool whose name merely starts with CAM is
    // still looked up by name.
    if (std::memcmp(packet.bytes.data() + nameOffset, "CAM", 4) == 0) {
        m_referenceToolIndex = -1;
        send(Reply(*this, packet, typeOK, 4));
        return;
    }
    std::string name;
    if (readName(packet, nameOffset, name)) {
        const std::vector<std::shared_ptr<Tool>> tools = m_toolList->shareTools();
        for (std::size_t slot = 0; slot < tools.size(); ++slot) {
            if (tools[slot] && tools[slot]->getName() == name) {
                // Stores the slot and not the tool: the connection does not keep the tool alive,
                // and later requests look the slot up again. With equal names the first slot wins.
                m_referenceToolIndex = static_cast<int>(slot);
                send(Reply(*this, packet, typeOK, 4));
                return;
            }
        }
    }
    handlePError(packet, 9, "There is no tool with this name");
}

void ClientSocketInterface::handlePMarker(AllPacketType& packet)
{
    std::string name;
    // An unterminated name is treated like an unknown one. The shared pointer keeps the tool alive
    // for the whole reply, even if the plug-in removes it meanwhile.
    const std::shared_ptr<Tool> tool = readName(packet, nameOffset, name) ? m_toolList->shareTool(name) : nullptr;
    if (!tool) {
        handlePError(packet, 9, "There is no tool with this name");
        return;
    }
    Reply reply(*this, packet, typeOK, markerRecordSize);
    reply.copyFrom(packet, nameOffset, nameField);
    const int real = std::min(static_cast<int>(tool->getNumberOfRealMarkers()), maxRealMarkers);
    reply.putI32(36, real);
    for (int k = 0; k < real; ++k) {
        // Starts as invalidVector, so a marker whose position the tool does not write goes out as
        // invalid and not as a point at the origin.
        Vector3d position = Tool::invalidVector;
        tool->getRealMarkerPosition(static_cast<unsigned int>(k), position);
        reply.putVector(40 + 12 * k, position);
    }
    float rms = 0.0f;
    tool->getRms(rms);
    reply.putF32(424, rms);
    send(reply);
}

// Returns true after replying with error 6. It leaves the stored count alone, so the error repeats
// until the client has fetched the tools again with a tool check.
bool ClientSocketInterface::toolChangeDetected(AllPacketType& packet)
{
    if (m_toolChangeCount == m_toolList->getToolChangeCount())
        return false;
    handlePError(packet, 6, "Toolchange detected at the Stroberbox.");
    return true;
}

// Sends a record for each occupied slot, whether or not the tool is in view, then a typeOK reply.
// The client cannot know the number of records beforehand and reads until that reply.
void ClientSocketInterface::handlePAllMarker(AllPacketType& packet)
{
    if (toolChangeDetected(packet))
        return;
    for (const std::shared_ptr<Tool>& tool : m_toolList->shareTools()) {
        if (!tool)
            continue;
        Reply record(*this, packet, typeAllMarker, markerRecordSize);
        record.putText(4, nameField, tool->getName());
        const int real = std::min(static_cast<int>(tool->getNumberOfRealMarkers()), maxRealMarkers);
        record.putI32(36, real);
        for (int k = 0; k < real; ++k) {
            Vector3d position = Tool::invalidVector;
            tool->getRealMarkerPosition(static_cast<unsigned int>(k), position);
            record.putVector(40 + 12 * k, position);
        }
        float rms = 0.0f;
        tool->getRms(rms);
        record.putF32(424, rms);
        send(record);
    }
    send(Reply(*this, packet, typeOK, 4));
}

// Finds the tool named in the request and its pose in the chosen frame of reference. On true,
// tool, R and t are filled; on false an error has been sent and the caller just returns. The tool
// comes back as a shared pointer, so the caller can go on reading its markers.
bool ClientSocketInterface::poseOfNamedTool(AllPacketType& packet, std::shared_ptr<Tool>& tool, Matrix3x3& R,
                                            Vector3d& t)
{
    std::string name;
    tool = readName(packet, nameOffset, name) ? m_toolList->shareTool(name) : nullptr;
    if (!tool) {
        handlePError(packet, 9, "There is no tool with this name");
        return false;
    }
    // With the camera as reference the tool's own transform is the answer, and no second tool has
    // to be visible.
    if (m_referenceToolIndex < 0) {
        if (!tool->isVisible() || tool->getTransform(R, t) == 0) {
            handlePError(packet, 8, "The Tool is not in view.");
            return false;
        }
        return true;
    }
    const std::shared_ptr<Tool> reference = m_toolList->shareTool(static_cast<unsigned int>(m_referenceToolIndex));
    // A negative result blames the reference and 0 the tool. An emptied reference slot is treated
    // as -1, so the client gets error 7 for it as well.
    const int result = reference ? tool->calculateTransformationToReference(reference.get(), R, t) : -1;
    if (result < 0) {
        handlePError(packet, 7, "Frame of reference is not in view.");
        return false;
    }
    if (result == 0) {
        handlePError(packet, 8, "The Tool is not in view.");
        return false;
    }
    return true;
}

void ClientSocketInterface::handlePImaginary(AllPacketType& packet)
{
    std::shared_ptr<Tool> tool;
    Matrix3x3 R;
    Vector3d t(0.0, 0.0, 0.0);
    if (!poseOfNamedTool(packet, tool, R, t))
        return;
    Reply reply(*this, packet, typeOK, imaginaryRecordSize);
    reply.copyFrom(packet, nameOffset, nameField);
    const int count = std::min(static_cast<int>(tool->getNumberOfImaginaryMarkers()), maxImaginaryMarkers);
    reply.putI32(36, count);
    // The marker is stored in the tool's own coordinates: R turns it and t shifts it into the
    // frame of reference. A marker at the tool's origin comes out as t itself.
    for (int k = 0; k < count; ++k)
        reply.putVector(40 + 12 * k, R * tool->getImaginaryMarker(static_cast<unsigned int>(k)) + t);
    float rms = 0.0f;
    tool->getRms(rms);
    reply.putF32(136, rms);
    send(reply);
}

void ClientSocketInterface::handlePRigtrans(AllPacketType& packet)
{
    std::shared_ptr<Tool> tool;
    Matrix3x3 R;
    Vector3d t(0.0, 0.0, 0.0);
    if (!poseOfNamedTool(packet, tool, R, t))
        return;
    Reply reply(*this, packet, typeRigtrans, poseRecordSize);
    reply.copyFrom(packet, nameOffset, nameField);
    // Row by row: R[1][2] goes to 36 + 12 + 8 = 56, and the last element, R[2][2], to 68, just
    // before the translation at 72.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            reply.putF32(36 + 12 * i + 4 * j, R[i][j]);
    reply.putVector(72, t);
    float rms = 0.0f;
    tool->getRms(rms);
    reply.putF32(84, rms);
    send(reply);
}

// Shared by three requests: all poses, all imaginary markers, and all poses after a switch event.
// The flag chooses the record type and also how tools out of view are reported.
void ClientSocketInterface::sendAllPoses(AllPacketType& packet, bool imaginary)
{
    if (toolChangeDetected(packet))
        return;
    Matrix3x3 referenceR;
    Vector3d referenceT(0.0, 0.0, 0.0);
    // The reference pose is read once before the loop, so all records refer to the same pose even
    // if the reference tool moves while they are being sent.
    if (m_referenceToolIndex >= 0) {
        const std::shared_ptr<Tool> reference =
            m_toolList->shareTool(static_cast<unsigned int>(m_referenceToolIndex));
        if (!reference || !reference->isVisible() || reference->getTransform(referenceR, referenceT) == 0) {
            handlePError(packet, 7, "Frame of reference is not in view.");
            return;
        }
    }
    for (const std::shared_ptr<Tool>& tool : m_toolList->shareTools()) {
        if (!tool)
            continue;
        // Fresh copies for each tool, because the call takes the reference's pose in R and t and
        // leaves the tool's pose relative to it in the same variables.
        Matrix3x3 R = referenceR;
        Vector3d t = referenceT;
        if (tool->calculateTransformationToReference(R, t) != 1) {
            // When poses are asked for, a tool out of view yields an error 8 in place of its
            // record and the series goes on; for imaginary markers it is left out silently. Either
            // way the closing typeOK ends the series.
            if (!imaginary)
                handlePError(packet, 8, "Tools is not in view.");
            continue;
        }
        float rms = 0.0f;
        tool->getRms(rms);
        if (imaginary) {
            Reply record(*this, packet, typeAllImaginary, imaginaryRecordSize);
            record.putText(4, nameField, tool->getName());
            const int count = std::min(static_cast<int>(tool->getNumberOfImaginaryMarkers()), maxImaginaryMarkers);
            record.putI32(36, count);
            for (int k = 0; k < count; ++k)
                record.putVector(40 + 12 * k, R * tool->getImaginaryMarker(static_cast<unsigned int>(k)) + t);
            record.putF32(136, rms);
            send(record);
        } else {
            Reply record(*this, packet, typeAllRigtrans, poseRecordSize);
            record.putText(4, nameField, tool->getName());
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    record.putF32(36 + 12 * i + 4 * j, R[i][j]);
            record.putVector(72, t);
            record.putF32(84, rms);
            send(record);
        }
    }
    send(Reply(*this, packet, typeOK, 4));
}

void ClientSocketInterface::handlePAllImaginary(AllPacketType& packet)
{
    sendAllPoses(packet, true);
}

void ClientSocketInterface::handlePAllRigtrans(AllPacketType& packet)
{
    sendAllPoses(packet, false);
}

// Finds the visible tool closest to the reference tool and returns its imaginary markers in the
// reference's frame. The camera cannot serve as reference here: with index -1 the client gets
// error 7.
void ClientSocketInterface::handlePNearestTool(AllPacketType& packet)
{
    if (toolChangeDetected(packet))
        return;
    const std::shared_ptr<Tool> reference =
        m_referenceToolIndex < 0 ? nullptr : m_toolList->shareTool(static_cast<unsigned int>(m_referenceToolIndex));
    Matrix3x3 referenceR;
    Vector3d referenceT(0.0, 0.0, 0.0);
    if (!reference || !reference->isVisible() || reference->getTransform(referenceR, referenceT) == 0) {
        handlePError(packet, 7, "Frame of reference is not in view.");
        return;
    }
    std::shared_ptr<Tool> nearest;
    Matrix3x3 nearestR;
    Vector3d nearestT(0.0, 0.0, 0.0);
    // Also the limit of the search: a tool has to be nearer than 1000 to count. Distances of 1200,
    // 450 and 300 pick the last one; 1200 alone ends in error 14.
    double best = 1000.0;
    for (const std::shared_ptr<Tool>& tool : m_toolList->shareTools()) {
        if (!tool || tool == reference)
            continue;
        const int type = tool->getType();
        // The type is the index into the 256-byte filter, so the range is tested before the
        // access. An entry of 0 shuts the type out.
        if (type < 0 || type >= filterSize || m_nearestToolFilter[static_cast<std::size_t>(type)] == 0)
            continue;
        Matrix3x3 R = referenceR;
        Vector3d t = referenceT;
        if (tool->calculateTransformationToReference(R, t) != 1)
            continue;
        const double distance = t.length();
        // Strictly less, so of two equally distant tools the one in the lower slot stays.
        if (distance < best) {
            best = distance;
            nearest = tool;
            // The pose is kept along with the tool, so the markers sent belong to the measured
            // distance and not to a later position.
            nearestR = R;
            nearestT = t;
        }
    }
    if (!nearest) {
        handlePError(packet, 14, "No tool is close enough to the FOR.");
        return;
    }
    // Has the layout of the imaginary-marker reply, but the rms field at 136 is not filled and
    // stays 0.
    Reply reply(*this, packet, typeOK, imaginaryRecordSize);
    reply.putText(4, nameField, nearest->getName());
    const int count = std::min(static_cast<int>(nearest->getNumberOfImaginaryMarkers()), maxImaginaryMarkers);
    reply.putI32(36, count);
    for (int k = 0; k < count; ++k)
        reply.putVector(40 + 12 * k, nearestR * nearest->getImaginaryMarker(static_cast<unsigned int>(k)) + nearestT);
    send(reply);
}

void ClientSocketInterface::handlePSwitch(AllPacketType& packet)
{
    int number = 0;
    bool state = false;
    m_toolList->requestSwitch(number, state);
    Reply reply(*this, packet, typeSwitch, 12);
    reply.putI32(4, number);
    reply.putI32(8, state ? 1 : 0);
    send(reply);
}

// Waits until the switch with the requested number has the requested state, then sends all poses.
// The wait blocks this client's thread, so its further requests are read only afterwards.
void ClientSocketInterface::handlePAllRigtransOnSwitch(AllPacketType& packet)
{
    std::uint32_t rawNumber = 0;
    std::uint32_t rawState = 0;
    std::memcpy(&rawNumber, packet.bytes.data() + 4, sizeof rawNumber);
    std::memcpy(&rawState, packet.bytes.data() + 8, sizeof rawState);
    // Number and state come in the connection's own byte order, unlike the fields of a connect
    // request.
    const int wantedNumber = static_cast<int>(sockntohl(rawNumber));
    const bool wantedState = sockntohl(rawState) != 0;
    // The camera may never report the state: the wait ends in time, and at
    // once when the connection goes down.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Set anew in each round, because requestSwitch takes both by reference and may overwrite
        // them with what it found.
        int number = wantedNumber;
        bool state = wantedState;
        m_toolList->requestSwitch(number, state);
        if (number == wantedNumber && state == wantedState)
            break;
        // Tested after the comparison, so a state reached in the last round still counts. With a
        // limit of 100 ms and pauses of 5 ms there are at most about 20 rounds.
        if (m_stopping || clock.elapsed() >= m_switchTimeout) {
            handlePError(packet, switchTimeoutError, "The switch did not reach the requested state in time.");
            return;
        }
        krv::msleep(5);
    }
    sendAllPoses(packet, false);
}

void ClientSocketInterface::handlePAddNormalVectors(AllPacketType& packet, int /*size*/)
{
    std::string name;
    const std::shared_ptr<Tool> tool = readName(packet, nameOffset, name) ? m_toolList->shareTool(name) : nullptr;
    if (!tool) {
        handlePError(packet, 9, "There is no tool with this name.");
        return;
    }
    std::uint32_t raw = 0;
    std::memcpy(&raw, packet.bytes.data() + 36, sizeof raw);
    const int count = static_cast<int>(sockntohl(raw));
    // The request has to bring one vector per real marker. The upper bound keeps the reads in the
    // frame: the 32nd vector starts at 40 + 12 * 31 = 412 and ends at 424, where the settings
    // begin.
    if (count != static_cast<int>(tool->getNumberOfRealMarkers()) || count < 0 || count > maxRealMarkers) {
        handlePError(packet, 9, "The number of normal vectors doesn't match the number of reals");
        return;
    }
    auto readF32 = [&](int offset) {
        float value = 0.0f;
        std::memcpy(&value, packet.bytes.data() + offset, sizeof value);
        return static_cast<double>(sockntohf(value));
    };
    auto readI32 = [&](int offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, packet.bytes.data() + offset, sizeof value);
        return static_cast<int>(sockntohl(value));
    };
    for (int k = 0; k < count; ++k) {
        const int offset = 40 + 12 * k;
        tool->setNormalVector(static_cast<unsigned int>(k),
                              Vector3d(readF32(offset), readF32(offset + 4), readF32(offset + 8)));
    }
    // The four settings sit at fixed offsets behind room for 32 vectors, however many were sent.
    // dispatch has already made sure that the frame reaches 440 bytes.
    tool->setMarkerAngleLimit(readI32(424));
    tool->setMinMarkers(readI32(428));
    tool->setMax3D(static_cast<float>(readF32(432)));
    tool->setMaxRMS(static_cast<float>(readF32(436)));
    // Called once all values are set, so the plug-in sees the complete new calibration and not a
    // half-changed tool.
    if (m_toolList->updateCalibration(tool.get()))
        send(Reply(*this, packet, typeOK, 4));
    else
        handlePError(packet, 13, "Error while updating calibration.");
}

void ClientSocketInterface::handlePCalibrate(AllPacketType& packet, int size)
{
    std::string name;
    const std::shared_ptr<Tool> tool = readName(packet, nameOffset, name) ? m_toolList->shareTool(name) : nullptr;
    if (!tool) {
        handlePError(packet, 9, "There is no tool with this name.");
        return;
    }
    const int count = static_cast<int>(tool->getNumberOfImaginaryMarkers());
    // The tool itself decides how many markers are expected: with 4 imaginary markers the frame
    // needs 40 + 48 = 88 bytes. Checked before the first marker is set, so a short request changes
    // nothing.
    if (!checkLength(packet, size, 40 + 12 * count))
        return;
    for (int k = 0; k < count; ++k) {
        const int offset = 40 + 12 * k;
        double values[3] = {};
        for (int c = 0; c < 3; ++c) {
            float value = 0.0f;
            std::memcpy(&value, packet.bytes.data() + offset + 4 * c, sizeof value);
            values[c] = static_cast<double>(sockntohf(value));
        }
        tool->setImaginaryMarker(static_cast<unsigned int>(k), Vector3d(values[0], values[1], values[2]));
    }
    if (m_toolList->updateCalibration(tool.get()))
        send(Reply(*this, packet, typeOK, 4));
    else
        handlePError(packet, 13, "Error while updating calibration.");
}

// Reads the same layout that a tool check sends, builds a tool from it and offers it to the list
// for the requested slot.
void ClientSocketInterface::handlePToolInit(AllPacketType& packet)
{
    auto readI32 = [&](int offset) {
        std::uint32_t value = 0;
        std::memcpy(&value, packet.bytes.data() + offset, sizeof value);
        return static_cast<int>(sockntohl(value));
    };
    auto readVector = [&](int offset) {
        double values[3] = {};
        for (int c = 0; c < 3; ++c) {
            float value = 0.0f;
            std::memcpy(&value, packet.bytes.data() + offset + 4 * c, sizeof value);
            values[c] = static_cast<double>(sockntohf(value));
        }
        return Vector3d(values[0], values[1], values[2]);
    };
    const int real = readI32(44);
    const int imaginary = readI32(432);
    std::string name;
    // The upper bounds are tested before any marker is read: more than 32 real or 8 imaginary
    // markers would run into the fields behind them.
    if (real > maxRealMarkers || imaginary > maxImaginaryMarkers || !readName(packet, 8, name)) {
        handlePError(packet, 15, "Error while initializing a new tool.");
        return;
    }
    // The owner runs from 536 up to the start calibration point at 548.
    const char* ownerText = reinterpret_cast<const char*>(packet.bytes.data() + 536);
    // Looks at 12 bytes at most, 536 to 547, so an owner that fills the field needs no terminator.
    const std::string owner(ownerText, strnlen(ownerText, 12));
    std::vector<Vector3d> realMarkers;
    for (int k = 0; k < real; ++k)
        realMarkers.push_back(readVector(48 + 12 * k));
    std::vector<Vector3d> imaginaryMarkers;
    for (int k = 0; k < imaginary; ++k)
        imaginaryMarkers.push_back(readVector(436 + 12 * k));
    const int slot = readI32(4);
    // Held by a unique_ptr until the list accepts it, so a refused slot or a failed initTool
    // deletes the tool on return.
    std::unique_ptr<Tool> tool(m_toolList->createTool(readI32(532), 0, name, owner, readI32(40), readI32(548),
                                                      readI32(552), realMarkers, imaginaryMarkers, readI32(556),
                                                      true));
    // The sign is tested before the cast, as a negative slot would turn into a large unsigned
    // number.
    if (!tool || slot < 0 || !m_toolList->initTool(static_cast<unsigned int>(slot), tool.get())) {
        handlePError(packet, 15, "Error while initializing a new tool.");
        return;
    }
    // The list owns it now.
    tool.release();
    send(Reply(*this, packet, typeOK, 4));
}

void ClientSocketInterface::handlePAllowedNearestTool(AllPacketType& packet)
{
    // Replaces all 256 entries at once, so types admitted earlier are shut out unless the new
    // filter names them too. Byte 4 of the frame stands for type 0 and byte 259 for type 255.
    std::copy(packet.bytes.begin() + 4, packet.bytes.begin() + 4 + filterSize, m_nearestToolFilter.begin());
    send(Reply(*this, packet, typeOK, 4));
}

void ClientSocketInterface::handlePGetNormalVector(AllPacketType& packet)
{
    std::string name;
    const std::shared_ptr<Tool> tool = readName(packet, nameOffset, name) ? m_toolList->shareTool(name) : nullptr;
    if (!tool) {
        handlePError(packet, 9, "There is no tool with this name");
        return;
    }
    if (tool->getNumberOfRealMarkers() == 0) {
        handlePError(packet, 16, "There are no normal vectors defined for this tool");
        return;
    }
    Reply reply(*this, packet, typeOK, normalsRecordSize);
    reply.putText(4, nameField, tool->getName());
    const int real = std::min(static_cast<int>(tool->getNumberOfRealMarkers()), maxRealMarkers);
    reply.putI32(36, real);
    const int normals = static_cast<int>(tool->getNumberOfNormalVectors());
    // One vector goes out per real marker. With 5 markers and 3 normal vectors, entries 3 and 4
    // carry invalidVector, so the count at 36 still fits the array.
    for (int k = 0; k < real; ++k)
        reply.putVector(40 + 12 * k,
                        k < normals ? tool->getNormalVector(static_cast<unsigned int>(k)) : Tool::invalidVector);
    // The settings sit at the offsets where handlePAddNormalVectors reads them, so a client can
    // send back what it received here.
    reply.putI32(424, tool->getMarkerAngleLimit());
    reply.putI32(428, tool->getMinMarkers());
    reply.putF32(432, tool->getMax3D());
    reply.putF32(436, tool->getMaxRMS());
    send(reply);
}

void ClientSocketInterface::handlePExit(AllPacketType& packet)
{
    // Sent before the signal, because the server may delete this client as soon as it is told. The
    // loop itself runs on until m_stopping is set or a read fails.
    send(Reply(*this, packet, typeOK, 4));
    std::cout << "emitting connectionTerminated" << std::endl;
    announceTermination();
}
