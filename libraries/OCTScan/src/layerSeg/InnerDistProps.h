#pragma once

#include <QMetaType>

namespace krv::oct {

// The layer distances of the inner-layer step with constant distances, in
// micrometres; a variance weight is the weight of the term that keeps a
// distance near its mean. Travels to the worker in a queued call.
struct InnerDistProps
{
    float ilm2gclDistMean = 0.0f;
    float ilm2gclDistVarWeight = 0.0f;
    float gcl2inlDistMean = 0.0f;
    float gcl2inlDistVarWeight = 0.0f;
    float inl2onlDistMean = 0.0f;
    float inl2onlDistVarWeight = 0.0f;
    float onl2iseDistMean = 0.0f;
    float onl2iseDistVarWeight = 0.0f;
    float gcl2inlDistMin = 0.0f;
    float gcl2inlDistMax = 0.0f;
    float inl2onlDistMin = 0.0f;
    float inl2onlDistMax = 0.0f;

    bool operator==(const InnerDistProps& other) const;
    bool operator!=(const InnerDistProps& other) const { return !(*this == other); }
};

} // namespace krv::oct

Q_DECLARE_METATYPE(krv::oct::InnerDistProps)
