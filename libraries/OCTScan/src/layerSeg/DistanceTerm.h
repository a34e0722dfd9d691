#pragma once

namespace krv::oct {

// A soft inter-surface term of the slice-stack graph: the distance, in image
// rows, that it pulls two surfaces toward, and its weight.
class DistanceTerm
{
public:
    DistanceTerm(int distance, float weight) : m_distance(distance), m_weight(weight) {}

    int getDistance() const { return m_distance; }
    float getWeight() const { return m_weight; }

private:
    int m_distance;
    float m_weight;
};

} // namespace krv::oct
