/*
 * Sizes and fills the list of marker normals; negative counts are treated as zero.
 */
#include "TSBase/CaNormalInfo.h"

#include <algorithm>

CaNormalInfo::CaNormalInfo(int numberOfNormals)
    : m_normals(static_cast<std::size_t>(std::max(0, numberOfNormals)), Vector3d(0.0, 0.0, 0.0))
{
}

CaNormalInfo::~CaNormalInfo() = default;

// The array must hold at least getNumberOfNormals() elements; null leaves the stored normals as
// they are.
void CaNormalInfo::setNormals(const Vector3d* normals)
{
    if (normals)
        std::copy(normals, normals + m_normals.size(), m_normals.begin());
}

void CaNormalInfo::setNumberOfNormals(int numberOfNormals)
{
    if (numberOfNormals == getNumberOfNormals())
        return;
    m_normals.resize(static_cast<std::size_t>(std::max(0, numberOfNormals)), Vector3d(0.0, 0.0, 0.0));
}
