#pragma once

#include "TVector3d.h"
#include "Vector3d.h"
#include "krvNumericsExport.h"

#include <string>
#include <vector>

// A dense volume of one-byte voxels placed in space by its minimum and
// maximum corners and its voxel size, with its own binary file ("BV--",
// version 3.0). Voxels are normally 0 (outside) and 1 (inside).
class KRV_NUMERICS_EXPORT Bitvol
{
public:
    Bitvol();
    Bitvol(const Bitvol&) = default;
    Bitvol& operator=(const Bitvol&) = default;
    virtual ~Bitvol();

    // False when the file cannot be read, is not a volume file of version
    // 3.0, is shorter than its header says or names impossible dimensions
    // (negative, zero, or too many voxels); the volume is then empty (the
    // pixel size stays).
    virtual bool load(const std::string& fileName);
    // False when corners, dimensions and pixel size disagree, or when the
    // file cannot be written completely.
    virtual bool save(const std::string& fileName);
    // Keeps only the boundary layer of solids of ones.
    virtual bool reduceToSurface();
    virtual void clear();

    void setPixelSize(TVector3d<float>& size) { m_pixelSize = size; }
    const TVector3d<float>& getPixelSize() const { return m_pixelSize; }
    void setMinPoint(const Vector3d& p) { m_minPoint = p; }
    Vector3d getMinPoint() const { return m_minPoint; }
    void setMaxPoint(const Vector3d& p) { m_maxPoint = p; }
    Vector3d getMaxPoint() const { return m_maxPoint; }

    // Voxels inside both the old and the new dimensions keep their values,
    // new ones are 0. A negative dimension counts as 0.
    void setDimensions(const TVector3d<int>& dimensions);
    TVector3d<int> getDimensions() const { return m_dimensions; }

    // Indices or positions outside the volume read 0 and write nothing.
    void setVoxel(int x, int y, int z, char value);
    char getVoxel(int x, int y, int z) const;
    void setVoxel(const Vector3d& position, char value);
    char getVoxel(const Vector3d& position) const;

private:
    bool contains(int x, int y, int z) const;
    std::size_t index(int x, int y, int z) const;
    TVector3d<int> indicesOf(const Vector3d& position) const;

    TVector3d<float> m_pixelSize{1.0f, 1.0f, 1.0f};
    TVector3d<int> m_dimensions{0, 0, 0};
    Vector3d m_minPoint;
    Vector3d m_maxPoint;
    // x outermost, z innermost, as in the file.
    std::vector<char> m_voxels;
};
