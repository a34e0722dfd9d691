/*
 * Keeps a volume of one-byte voxels in a flat array, reads and writes them by index or position,
 * hollows the volume out to its surface, and saves and loads it with a fixed little-endian header.
 * The array must hold exactly the product of the three dimensions, which index() and contains()
 * rely on. Access by position goes through indicesOf and then the bounds-checked access by index.
 * Loading empties the volume first and fills it only after the last check, so a failed load leaves
 * it empty.
 */
#include "Bitvol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

namespace {

constexpr std::size_t headerSize = 104;
constexpr char magic[4] = {'B', 'V', '-', '-'};
constexpr float version = 3.0f;
// The geometry tolerance 1e-6 as a float, widened.
constexpr double tolerance = 9.999999974752427e-7;

// The file is little-endian whatever the host is.
void putBytes(unsigned char* out, std::uint64_t bits, int count)
{
    // Writes the lowest byte first: 0x0102 with a count of 2 is stored as 02 01.
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

std::uint64_t getBytes(const unsigned char* in, int count)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < count; ++i)
        bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return bits;
}

void putFloat(unsigned char* header, std::size_t offset, float value)
{
    std::uint32_t bits;
    // Copying the bytes gives the float's bit pattern without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&bits, &value, 4);
    putBytes(header + offset, bits, 4);
}

void putInt(unsigned char* header, std::size_t offset, int value)
{
    putBytes(header + offset, static_cast<std::uint32_t>(value), 4);
}

void putDouble(unsigned char* header, std::size_t offset, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    putBytes(header + offset, bits, 8);
}

float getFloat(const unsigned char* header, std::size_t offset)
{
    const auto bits = static_cast<std::uint32_t>(getBytes(header + offset, 4));
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

int getInt(const unsigned char* header, std::size_t offset)
{
    // Going through the 32-bit types restores the sign: a stored FFFFFFFF comes back as -1, which
    // voxelCount can then refuse.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(getBytes(header + offset, 4)));
}

double getDouble(const unsigned char* header, std::size_t offset)
{
    const std::uint64_t bits = getBytes(header + offset, 8);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// The voxel count of valid dimensions, or false when one is negative or the
// product does not fit.
bool voxelCount(const TVector3d<int>& d, std::uint64_t& count)
{
    if (d.x < 0 || d.y < 0 || d.z < 0)
        return false;
    const auto x = static_cast<std::uint64_t>(d.x);
    const auto y = static_cast<std::uint64_t>(d.y);
    const auto z = static_cast<std::uint64_t>(d.z);
    // Each factor is below 2^31, so x * y cannot overflow 64 bits.
    const std::uint64_t xy = x * y;
    // Dividing the limit avoids the overflow that multiplying would cause. With xy at 2^60 and z
    // at 16 the limit is 2^60 - 1, so the product 2^64 is refused. A z of 0 is excluded first
    // because it cannot divide.
    if (z != 0 && xy > std::numeric_limits<std::uint64_t>::max() / z)
        return false;
    count = xy * z;
    // Matters where size_t has fewer than 64 bits, since the count later becomes a vector size.
    return count <= std::numeric_limits<std::size_t>::max();
}

} // namespace

Bitvol::Bitvol() = default;

Bitvol::~Bitvol() = default;

void Bitvol::clear()
{
    m_voxels.clear();
    // clear() alone keeps the capacity; this asks for the memory back.
    m_voxels.shrink_to_fit();
    m_dimensions = TVector3d<int>(0, 0, 0);
    m_minPoint = Vector3d();
    m_maxPoint = Vector3d();
}

bool Bitvol::contains(int x, int y, int z) const
{
    return x >= 0 && y >= 0 && z >= 0 && x < m_dimensions.x && y < m_dimensions.y
           && z < m_dimensions.z;
}

std::size_t Bitvol::index(int x, int y, int z) const
{
    // z varies fastest, so the voxels of one z row are adjacent. In a volume of 4 x 3 x 2, voxel
    // (1, 2, 1) is at (1 * 3 + 2) * 2 + 1 = 11. The factors are widened first so that the product
    // is not computed in int.
    return (static_cast<std::size_t>(x) * static_cast<std::size_t>(m_dimensions.y)
            + static_cast<std::size_t>(y))
               * static_cast<std::size_t>(m_dimensions.z)
           + static_cast<std::size_t>(z);
}

void Bitvol::setDimensions(const TVector3d<int>& dimensions)
{
    const TVector3d<int> next(std::max(dimensions.x, 0), std::max(dimensions.y, 0),
                              std::max(dimensions.z, 0));
    Bitvol resized;
    resized.m_dimensions = next;
    resized.m_voxels.assign(static_cast<std::size_t>(next.x) * static_cast<std::size_t>(next.y)
                                * static_cast<std::size_t>(next.z),
                            0);
    const int kx = std::min(next.x, m_dimensions.x);
    const int ky = std::min(next.y, m_dimensions.y);
    const int kz = std::min(next.z, m_dimensions.z);
    // Copies the part common to both sizes, one z row at a time; voxels outside the old volume
    // stay 0. Each index() call uses the dimensions of its own volume, as the strides differ.
    for (int x = 0; x < kx; ++x)
        for (int y = 0; y < ky; ++y)
            std::copy_n(m_voxels.begin() + static_cast<std::ptrdiff_t>(index(x, y, 0)), kz,
                        resized.m_voxels.begin()
                            + static_cast<std::ptrdiff_t>(resized.index(x, y, 0)));
    // Must follow the copying, because index() needs the old dimensions to find the old voxels.
    m_dimensions = next;
    m_voxels.swap(resized.m_voxels);
}

void Bitvol::setVoxel(int x, int y, int z, char value)
{
    if (contains(x, y, z))
        m_voxels[index(x, y, z)] = value;
}

char Bitvol::getVoxel(int x, int y, int z) const
{
    return contains(x, y, z) ? m_voxels[index(x, y, z)] : char(0);
}

TVector3d<int> Bitvol::indicesOf(const Vector3d& position) const
{
    TVector3d<int> indices;
    for (int a = 0; a < 3; ++a) {
        // Adding 0.5 before the truncation picks the nearest voxel, as m_minPoint is the centre of
        // voxel 0. With a minimum of 0 and a pixel size of 0.5, position 1.2 gives 2.9 and thus
        // index 2.
        const double value = (position[a] - m_minPoint[a]) / static_cast<double>(m_pixelSize[a]) + 0.5;
        // Out of the int range (or not a number) lies outside the volume.
        indices[a] = std::fabs(value) < 2147483647.0 ? static_cast<int>(value) : -1;
    }
    return indices;
}

void Bitvol::setVoxel(const Vector3d& position, char value)
{
    const TVector3d<int> i = indicesOf(position);
    setVoxel(i.x, i.y, i.z, value);
}

char Bitvol::getVoxel(const Vector3d& position) const
{
    const TVector3d<int> i = indicesOf(position);
    return getVoxel(i.x, i.y, i.z);
}

bool Bitvol::reduceToSurface()
{
    const int dx = m_dimensions.x;
    const int dy = m_dimensions.y;
    const int dz = m_dimensions.z;
    // Only a volume of at least three voxels along every axis has inner
    // voxels; the loops below would otherwise walk the other two axes for
    // nothing, up to 2^62 times.
    if (dx < 3 || dy < 3 || dz < 3)
        return true;
    constexpr char marker = 127;
    for (int x = 1; x < dx - 1; ++x)
        for (int y = 1; y < dy - 1; ++y)
            for (int z = 1; z < dz - 1; ++z) {
                char& voxel = m_voxels[index(x, y, z)];
                // Marks a voxel whose six face neighbours are all set. The marker is itself
                // non-zero, so marked voxels still count as set for those visited later; clearing
                // them at once would make their neighbours look like surface.
                if (voxel == 1 && m_voxels[index(x - 1, y, z)] && m_voxels[index(x + 1, y, z)]
                    && m_voxels[index(x, y - 1, z)] && m_voxels[index(x, y + 1, z)]
                    && m_voxels[index(x, y, z - 1)] && m_voxels[index(x, y, z + 1)])
                    voxel = marker;
            }
    for (int x = 1; x < dx - 1; ++x)
        for (int y = 1; y < dy - 1; ++y)
            for (int z = 1; z < dz - 1; ++z) {
                char& voxel = m_voxels[index(x, y, z)];
                // Clears the marked voxels in a second pass, once no neighbour test depends on
                // them. A solid 5 x 5 x 5 block of ones loses its inner 27 voxels and keeps 98.
                // The outermost layer is not visited.
                if (static_cast<signed char>(voxel) > 1)
                    voxel = 0;
            }
    return true;
}

bool Bitvol::save(const std::string& fileName)
{
    for (int a = 0; a < 3; ++a) {
        // The corner points are voxel centres, so they lie one pixel less than the voxel count
        // apart: 11 voxels of 0.5 span 5.0. A volume whose corners disagree is refused before the
        // file is opened.
        const float extent = static_cast<float>(m_dimensions[a] - 1) * m_pixelSize[a];
        const double d = std::fabs(m_maxPoint[a] - m_minPoint[a] - static_cast<double>(extent));
        if (d > tolerance)
            return false;
    }

    unsigned char header[headerSize] = {};
    std::memcpy(header, magic, 4);
    putFloat(header, 4, version);
    // Some pixel sizes and dimensions are written more than once. load() takes the sizes from
    // offsets 8, 20 and 32 and the dimensions from 44, 48 and 52, so those places must stay in
    // step with it.
    const TVector3d<float>& p = m_pixelSize;
    const TVector3d<int>& d = m_dimensions;
    putFloat(header, 8, p.x);
    putFloat(header, 12, p.y);
    putFloat(header, 16, p.z);
    putFloat(header, 20, p.y);
    putFloat(header, 24, p.z);
    putInt(header, 28, d.x);
    putFloat(header, 32, p.z);
    putInt(header, 36, d.x);
    putInt(header, 40, d.y);
    putInt(header, 44, d.x);
    putInt(header, 48, d.y);
    putInt(header, 52, d.z);
    for (int a = 0; a < 3; ++a) {
        // The two corners take 24 bytes each, from 56 and from 80, and end exactly at headerSize,
        // 104.
        putDouble(header, 56 + 8 * static_cast<std::size_t>(a), m_minPoint[a]);
        putDouble(header, 80 + 8 * static_cast<std::size_t>(a), m_maxPoint[a]);
    }

    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(reinterpret_cast<const char*>(header), headerSize);
    file.write(m_voxels.data(), static_cast<std::streamsize>(m_voxels.size()));
    // Closing flushes the buffered data, so a write error such as a full disk may show only after
    // this.
    file.close();
    return !file.fail();
}

bool Bitvol::load(const std::string& fileName)
{
    clear();
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        return false;
    unsigned char header[headerSize];
    if (!file.read(reinterpret_cast<char*>(header), 8))
        return false;
    // Written as a negated equality so that a version that is not a number is refused too.
    if (std::memcmp(header, magic, 4) != 0 || !(getFloat(header, 4) == version))
        return false;
    if (!file.read(reinterpret_cast<char*>(header) + 8, headerSize - 8))
        return false;

    const TVector3d<int> dimensions(getInt(header, 44), getInt(header, 48), getInt(header, 52));
    // A volume without a voxel along one axis has none at all, whatever the
    // other two claim; taking them would make loops over those two run for
    // ever on nothing.
    if (dimensions.x == 0 || dimensions.y == 0 || dimensions.z == 0)
        return false;
    std::uint64_t count = 0;
    if (!voxelCount(dimensions, count))
        return false;
    // The voxels must be in the file before anything is allocated for them.
    const std::streampos start = file.tellg();
    file.seekg(0, std::ios::end);
    const std::streampos end = file.tellg();
    // tellg answers -1 on failure, which the first test catches. Bytes beyond the voxels are
    // accepted and ignored.
    if (start < 0 || end < start || static_cast<std::uint64_t>(end - start) < count)
        return false;
    file.seekg(start);

    std::vector<char> voxels(static_cast<std::size_t>(count));
    if (!file.read(voxels.data(), static_cast<std::streamsize>(count)))
        return false;

    // From here on nothing can fail, so the members change together and never describe a half-read
    // file.
    m_pixelSize = TVector3d<float>(getFloat(header, 8), getFloat(header, 20), getFloat(header, 32));
    m_dimensions = dimensions;
    for (int a = 0; a < 3; ++a) {
        m_minPoint[a] = getDouble(header, 56 + 8 * static_cast<std::size_t>(a));
        m_maxPoint[a] = getDouble(header, 80 + 8 * static_cast<std::size_t>(a));
    }
    m_voxels.swap(voxels);
    return true;
}
