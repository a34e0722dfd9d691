/*
 * Compares two sets of layer distances field by field.
 */
#include "layerSeg/InnerDistProps.h"

namespace krv::oct {

bool InnerDistProps::operator==(const InnerDistProps& o) const
{
    // Floats are compared exactly, so the smallest difference makes two sets unequal, and a set
    // holding NaN is unequal even to itself.
    return ilm2gclDistMean == o.ilm2gclDistMean && ilm2gclDistVarWeight == o.ilm2gclDistVarWeight
           && gcl2inlDistMean == o.gcl2inlDistMean && gcl2inlDistVarWeight == o.gcl2inlDistVarWeight
           && inl2onlDistMean == o.inl2onlDistMean && inl2onlDistVarWeight == o.inl2onlDistVarWeight
           && onl2iseDistMean == o.onl2iseDistMean && onl2iseDistVarWeight == o.onl2iseDistVarWeight
           && gcl2inlDistMin == o.gcl2inlDistMin && gcl2inlDistMax == o.gcl2inlDistMax
           && inl2onlDistMin == o.inl2onlDistMin && inl2onlDistMax == o.inl2onlDistMax;
}

} // namespace krv::oct
