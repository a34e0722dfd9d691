#pragma once

#include "Base/Log.h"
#include "ImageProcessing/CaImageT.h"
#include "ImageProcessing/CaVolumeBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace legacytest {

// Routes the "ERROR" channel into a string while it lives.
class ErrorCapture
{
public:
    ErrorCapture()
        : m_log(krv::Log::getInstance("ERROR", "", 0))
        , m_previous(m_log.setOStream(&m_text))
    {}
    ~ErrorCapture() { m_log.setOStream(m_previous); }
    std::string text() const { return m_text.str(); }

private:
    krv::Log& m_log;
    std::ostringstream m_text;
    std::ostream* m_previous;
};

// Standard output of the scope.
class OutputCapture
{
public:
    OutputCapture() { testing::internal::CaptureStdout(); }
    ~OutputCapture()
    {
        if (!m_taken)
            testing::internal::GetCapturedStdout();
    }
    std::string take()
    {
        m_taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool m_taken = false;
};

// A one-plane scalar slice of the image class Image at the given place,
// pixel (x, y) holding value(x, y).
template <typename Image = CaImageT<std::uint8_t>>
Image* makeSlice(int width, int height, const TVector3d<double>& spacing, const Vector3d& origin,
                 const std::function<double(int, int)>& value,
                 const Matrix3x3& orientation = Matrix3x3())
{
    auto* slice = new Image(CaImage::SCALAR, TVector3d<int>(width, height, 1), spacing);
    slice->setOrigin(origin);
    slice->setOrientation(orientation);
    auto* data = static_cast<decltype(slice->getValue(0, 0, 0, 0))*>(slice->getData());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[y * width + x] = decltype(slice->getValue(0, 0, 0, 0))(value(x, y));
    return slice;
}

inline std::function<double(int, int)> constant(double v)
{
    return [v](int, int) { return v; };
}

// Slices at the given z positions, axis-aligned, each filled with its index
// times 10 plus the pixel index.
template <typename Image = CaImageT<std::uint8_t>>
CaImage::SliceList slicesAt(const std::vector<double>& zs, const TVector3d<double>& spacing,
                            int width = 3, int height = 2)
{
    CaImage::SliceList slices;
    for (std::size_t i = 0; i < zs.size(); ++i) {
        const double base = 10.0 * double(i);
        slices.push_back(
            makeSlice<Image>(width, height, spacing, Vector3d(1.0, 2.0, zs[i]),
                             [base, width](int x, int y) { return base + y * width + x; }));
    }
    return slices;
}

// Gives the tests the builder's protected operations and state.
class OpenBuilder : public CaVolumeBuilder
{
public:
    using CaVolumeBuilder::calculateBoundingBox;
};

} // namespace legacytest
