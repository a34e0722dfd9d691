#include "Plane3d.h"

#include "GeometryTolerance.h"
#include "Line3d.h"
#include "TextReading.h"
#include "TransMatrix3d.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <string>

using krv::geometryEpsilon;

Plane3d::Plane3d(const Vector3d& position, const Vector3d& normal)
    : m_position(position), m_normal(normal)
{
    m_normal.normalize(1.0);
}

Plane3d::Plane3d(const Vector3d& a, const Vector3d& b, const Vector3d& c)
    : Plane3d(a, (b - a) * (c - a))
{
    m_points = {a, b, c};
}

Plane3d::Plane3d(const TransMatrix3d& t)
{
    setValue(t);
}

void Plane3d::setValue(const TransMatrix3d& t)
{
    m_position = transformAsPoint(t, Vector3d(0.0, 0.0, 0.0));
    m_normal = transformAsVector(t, Vector3d(0.0, 0.0, 1.0));
}

void Plane3d::setNormal(const Vector3d& normal)
{
    m_normal = normal;
    m_normal.normalize(1.0);
}

void Plane3d::negate()
{
    m_normal = -m_normal;
}

bool Plane3d::getPoint(unsigned i, Vector3d& out) const
{
    if (i > 2 || m_points.empty())
        return false;
    out = m_points[i];
    return true;
}

double Plane3d::getDistanceTo(const Vector3d& x) const
{
    return m_normal ^ (x - m_position);
}

double Plane3d::getAbsoluteDistanceTo(const Vector3d& x) const
{
    return std::fabs(getDistanceTo(x));
}

Vector3d Plane3d::getIntersectionPoint(const Line3d& line) const
{
    const Vector3d& q = line.getPosition();
    const Vector3d& e = line.getDirection();
    const double s = e ^ m_normal;
    if (std::fabs(s) < geometryEpsilon)
        return Vector3d::undefined();
    const double t = (m_normal ^ (m_position - q)) / s;
    return q + t * e;
}

Vector3d Plane3d::getProjectionPoint(const Vector3d& x) const
{
    Line3d perpendicular;
    perpendicular.setPosition(x);
    perpendicular.setDirection(-m_normal.normalized());
    return getIntersectionPoint(perpendicular);
}

bool Plane3d::intersect(const Plane3d& b, const Plane3d& c, Vector3d& out) const
{
    const Vector3d na = m_normal.normalized();
    const Vector3d nb = b.m_normal.normalized();
    const Vector3d nc = c.m_normal.normalized();
    const double d = na ^ (nb * nc);
    if (std::fabs(d) < geometryEpsilon)
        return false;
    out = ((c.m_position ^ nc) * (na * nb) + (b.m_position ^ nb) * (nc * na)
           + (m_position ^ na) * (nb * nc))
          / d;
    return true;
}

bool Plane3d::intersect(const Plane3d& b, Line3d& out) const
{
    const Vector3d na = m_normal.normalized();
    const Vector3d nb = b.m_normal.normalized();
    const Vector3d u = na * nb;
    if (u.length2() < geometryEpsilon)
        return false;
    // The plane offsets are taken with the unit normals used below, so that
    // the line lies on both planes also when a stored normal is not of unit
    // length (as read from text or built from a scaling transform).
    const double da = na ^ m_position;
    const double db = nb ^ b.m_position;
    const double aa = na ^ na;
    const double bb = nb ^ nb;
    const double ab = na ^ nb;
    const double den = aa * bb - ab * ab;
    const double ca = (da * bb - db * ab) / den;
    const double cb = (db * aa - da * ab) / den;
    out.setPosition(ca * na + cb * nb);
    out.setDirection(u);
    return true;
}

bool Plane3d::isSamePlaneAs(Plane3d other, float tolerance)
{
    m_normal.normalize(1.0);
    const Vector3d nb = other.m_normal.normalized();
    const double cosine = static_cast<float>(m_normal ^ nb);
    return std::fabs(cosine - 1.0) < geometryEpsilon
           && std::fabs(m_normal ^ (other.m_position - m_position))
                  < static_cast<double>(tolerance);
}

std::ostream& operator<<(std::ostream& out, const Plane3d& plane)
{
    return out << "[PLANE " << plane.getPosition() << ", " << plane.getNormal() << "]";
}

namespace {

// Reads the characters of the word one by one, each skipping white space.
// Returns the characters read so far when they stop matching.
bool matchWord(std::istream& in, const char* word, std::string& read)
{
    for (const char* expected = word; *expected; ++expected) {
        char c = 0;
        if (!(in >> c))
            return false;
        read += c;
        if (c != *expected)
            return false;
    }
    return true;
}

// Returns the stream to where a failed match began, with its state as it was.
void rewind(std::istream& in, std::istream::pos_type start, const std::string& read)
{
    in.clear();
    if (start != std::istream::pos_type(-1)) {
        in.seekg(start);
        return;
    }
    // A stream that cannot seek gets the characters back one by one.
    for (auto c = read.rbegin(); c != read.rend(); ++c)
        in.putback(*c);
}

} // namespace

std::istream& operator>>(std::istream& in, Plane3d& plane)
{
    using namespace krv::text;
    in >> std::ws;
    const auto start = in.tellg();
    const char c = readChar(in);
    if (!in)
        return in;
    std::string read(1, c);
    if (c == '[' && matchWord(in, "PLANE", read)) {
        // Each vector is taken as soon as it is read; the normal as given.
        in >> plane.m_position;
        readChar(in);
        in >> plane.m_normal;
        readChar(in);
        return in;
    }
    // Not a plane: leave the text and the stream state as they were.
    rewind(in, start, read);
    return in;
}
