#include "Bitvol.h"


#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void putInt(std::vector<char>& bytes, std::size_t offset, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
}

void putFloat(std::vector<char>& bytes, std::size_t offset, float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    putInt(bytes, offset, bits);
}

float floatAt(const std::vector<char>& bytes, std::size_t offset)
{
    float value;
    std::memcpy(&value, bytes.data() + offset, 4); // the test host is little-endian
    return value;
}

// The example volume: pixel size (0.5, 0.5, 2), 3 x 4 x 5 voxels.
Bitvol exampleVolume()
{
    Bitvol volume;
    TVector3d<float> size(0.5f, 0.5f, 2.0f);
    volume.setPixelSize(size);
    volume.setDimensions(TVector3d<int>(3, 4, 5));
    volume.setMinPoint(Vector3d(0, 0, 0));
    volume.setMaxPoint(Vector3d(1.0, 1.5, 8.0));
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 5; ++z)
                volume.setVoxel(x, y, z, static_cast<char>((x * 31 + y * 7 + z * 3) % 256 - 128));
    return volume;
}

class BitvolFile : public ::testing::Test
{
protected:
    std::string path(const char* name) const { return QDir(m_dir.path()).filePath(name).toStdString(); }

    std::string saveExample()
    {
        const std::string file = path("example.bv");
        Bitvol volume = exampleVolume();
        EXPECT_TRUE(volume.save(file));
        return file;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(BitvolFile, ExampleRoundTripsByteForByte)
{
    const std::string file = saveExample();
    const std::vector<char> bytes = bytesOf(file);
    ASSERT_EQ(bytes.size(), 164u);
    EXPECT_EQ(std::string(bytes.data(), 4), "BV--");
    EXPECT_EQ(floatAt(bytes, 4), 3.0f);
    const float expected[] = {0.5f, 0.5f, 2.0f, 0.5f, 2.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(floatAt(bytes, 8 + 4 * i), expected[i]) << i;
    EXPECT_EQ(floatAt(bytes, 32), 2.0f);

    Bitvol loaded;
    ASSERT_TRUE(loaded.load(file));
    EXPECT_EQ(loaded.getDimensions(), TVector3d<int>(3, 4, 5));
    EXPECT_EQ(loaded.getPixelSize(), TVector3d<float>(0.5f, 0.5f, 2.0f));
    EXPECT_EQ(loaded.getMinPoint(), Vector3d(0, 0, 0));
    EXPECT_EQ(loaded.getMaxPoint(), Vector3d(1.0, 1.5, 8.0));
    const Bitvol original = exampleVolume();
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 5; ++z)
                ASSERT_EQ(loaded.getVoxel(x, y, z), original.getVoxel(x, y, z));

    const std::string again = path("again.bv");
    ASSERT_TRUE(loaded.save(again));
    EXPECT_EQ(bytesOf(again), bytes);
}

TEST_F(BitvolFile, SaveChecksTheGeometryFirst)
{
    Bitvol empty;
    const std::string file = path("empty.bv");
    EXPECT_FALSE(empty.save(file));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));

    Bitvol single;
    single.setDimensions(TVector3d<int>(1, 1, 1));
    EXPECT_TRUE(single.save(file));
    EXPECT_EQ(bytesOf(file).size(), 105u);

    Bitvol off = exampleVolume();
    off.setMaxPoint(Vector3d(1.0, 1.5, 8.1));
    const std::vector<char> before = bytesOf(file);
    EXPECT_FALSE(off.save(file));
    EXPECT_EQ(bytesOf(file), before);
}

TEST_F(BitvolFile, WriteFailuresAreReported)
{
    Bitvol volume = exampleVolume();
    EXPECT_FALSE(volume.save(path("missing/dir/volume.bv")));
    if (QFile::exists("/dev/full")) {
        EXPECT_FALSE(volume.save("/dev/full"));
    }
}

TEST_F(BitvolFile, BadFilesAreRefusedAndLeaveTheVolumeEmpty)
{
    const std::vector<char> good = bytesOf(saveExample());
    ASSERT_EQ(good.size(), 164u);

    struct Case
    {
        const char* name;
        std::vector<char> bytes;
    };
    std::vector<Case> cases;
    auto variant = [&](const char* name, auto change) {
        std::vector<char> bytes = good;
        change(bytes);
        cases.push_back({name, bytes});
    };
    variant("magic", [](std::vector<char>& b) { b[3] = 'X'; });
    variant("version 2.0", [](std::vector<char>& b) { putFloat(b, 4, 2.0f); });
    variant("version 3.5", [](std::vector<char>& b) { putFloat(b, 4, 3.5f); });
    variant("empty", [](std::vector<char>& b) { b.clear(); });
    variant("header cut", [](std::vector<char>& b) { b.resize(60); });
    variant("voxels cut", [](std::vector<char>& b) { b.resize(163); });
    variant("negative dimension", [](std::vector<char>& b) { putInt(b, 48, -4); });
    variant("huge dimensions", [](std::vector<char>& b) {
        putInt(b, 44, 0x7fffffff);
        putInt(b, 48, 0x7fffffff);
        putInt(b, 52, 0x7fffffff);
    });
    variant("more voxels than the file", [](std::vector<char>& b) { putInt(b, 52, 1 << 20); });
    // No voxel at all, which the file holds easily, over axes that loops
    // would walk for ever.
    const char* const zeroNames[] = {"x = 0 beside huge y and z", "y = 0 beside huge x and z",
                                     "z = 0 beside huge x and y"};
    for (const std::size_t zero : {44u, 48u, 52u}) {
        variant(zeroNames[(zero - 44) / 4], [zero](std::vector<char>& b) {
            for (const std::size_t offset : {44u, 48u, 52u})
                putInt(b, offset, offset == zero ? 0 : 0x7fffffff);
        });
    }
    variant("zero voxels", [](std::vector<char>& b) {
        putInt(b, 44, 0);
        putInt(b, 48, 0);
        putInt(b, 52, 0);
    });

    for (const Case& c : cases) {
        const std::string file = path("bad.bv");
        writeBytes(file, c.bytes);
        Bitvol volume = exampleVolume();
        TVector3d<float> size(0.25f, 0.25f, 0.25f);
        volume.setPixelSize(size);
        EXPECT_FALSE(volume.load(file)) << c.name;
        EXPECT_EQ(volume.getDimensions(), TVector3d<int>(0, 0, 0)) << c.name;
        EXPECT_EQ(volume.getMinPoint(), Vector3d(0, 0, 0)) << c.name;
        EXPECT_EQ(volume.getPixelSize(), TVector3d<float>(0.25f, 0.25f, 0.25f)) << c.name;
        EXPECT_EQ(volume.getVoxel(0, 0, 0), 0) << c.name;
    }
    Bitvol volume;
    EXPECT_FALSE(volume.load(path("no-such-file.bv")));
}

TEST(Bitvol, ReduceToSurface)
{
    for (int edge : {3, 5}) {
        Bitvol volume;
        volume.setDimensions(TVector3d<int>(edge, edge, edge));
        for (int x = 0; x < edge; ++x)
            for (int y = 0; y < edge; ++y)
                for (int z = 0; z < edge; ++z)
                    volume.setVoxel(x, y, z, 1);
        EXPECT_TRUE(volume.reduceToSurface());
        int zeros = 0;
        for (int x = 0; x < edge; ++x)
            for (int y = 0; y < edge; ++y)
                for (int z = 0; z < edge; ++z) {
                    const bool interior = x > 0 && y > 0 && z > 0 && x < edge - 1 && y < edge - 1
                                          && z < edge - 1;
                    EXPECT_EQ(volume.getVoxel(x, y, z), interior ? 0 : 1);
                    zeros += volume.getVoxel(x, y, z) == 0;
                }
        EXPECT_EQ(zeros, (edge - 2) * (edge - 2) * (edge - 2));
    }

    // Interior values 2..126 are cleared; negative ones stay.
    Bitvol values;
    values.setDimensions(TVector3d<int>(3, 3, 3));
    values.setVoxel(1, 1, 1, 5);
    EXPECT_TRUE(values.reduceToSurface());
    EXPECT_EQ(values.getVoxel(1, 1, 1), 0);
    values.setVoxel(1, 1, 1, static_cast<char>(-3));
    values.reduceToSurface();
    EXPECT_EQ(values.getVoxel(1, 1, 1), static_cast<char>(-3));

    // Volumes without inner voxels are left as they are, at once, however
    // long their other axes are.
    for (const TVector3d<int>& dimensions : {TVector3d<int>(0x7fffffff, 0x7fffffff, 0),
                                             TVector3d<int>(0, 0x7fffffff, 0x7fffffff),
                                             TVector3d<int>(0x7fffffff, 0, 0x7fffffff)}) {
        Bitvol flat;
        flat.setDimensions(dimensions);
        EXPECT_TRUE(flat.reduceToSurface());
        EXPECT_EQ(flat.getDimensions(), dimensions);
    }
}

TEST(Bitvol, DimensionsAndPositions)
{
    Bitvol volume;
    volume.setDimensions(TVector3d<int>(2, 2, 2));
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z)
                volume.setVoxel(x, y, z, static_cast<char>(1 + x + 2 * y + 4 * z));
    volume.setDimensions(TVector3d<int>(3, 2, 1));
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(volume.getVoxel(x, y, 0), x < 2 ? 1 + x + 2 * y : 0) << x << y;

    Bitvol grid;
    grid.setDimensions(TVector3d<int>(3, 3, 3));
    grid.setVoxel(1, 1, 1, 9);
    grid.setVoxel(0, 0, 0, 4);
    EXPECT_EQ(grid.getVoxel(Vector3d(0.49, 0.49, 0.49)), 4);
    EXPECT_EQ(grid.getVoxel(Vector3d(0.5, 0.5, 0.5)), 9);
    EXPECT_EQ(grid.getVoxel(Vector3d(-0.7, 0, 0)), 4);
    grid.setVoxel(Vector3d(2, 2, 2), 7);
    EXPECT_EQ(grid.getVoxel(2, 2, 2), 7);

    // Outside the volume nothing is read or written.
    grid.setVoxel(3, 0, 0, 1);
    grid.setVoxel(Vector3d(-5, 0, 0), 1);
    EXPECT_EQ(grid.getVoxel(-1, 0, 0), 0);
    EXPECT_EQ(grid.getVoxel(Vector3d(1e300, 0, 0)), 0);

    grid.clear();
    EXPECT_EQ(grid.getDimensions(), TVector3d<int>(0, 0, 0));
    grid.setDimensions(TVector3d<int>(-2, 3, 3));
    EXPECT_EQ(grid.getDimensions(), TVector3d<int>(0, 3, 3));
}
