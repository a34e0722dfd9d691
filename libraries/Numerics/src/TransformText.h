#pragma once

#include "TextReading.h"

#include <iostream>

// Text forms shared by the 2-D and 3-D transforms and their rows: bracketed,
// comma-separated lists. Internal to the numerics library.
namespace krv::text {

template <typename Get>
void writeList(std::ostream& out, int count, Get get)
{
    out << "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out << ", ";
        out << get(i);
    }
    out << "]";
}

// Reads an opening character (any), the items separated by one character
// each (any), and a closing "]" or ")". Stops at the first item that fails.
template <typename Item>
void readList(std::istream& in, Item* items, int count)
{
    readChar(in);
    for (int i = 0; i < count && !in.fail(); ++i) {
        if (i > 0)
            readChar(in);
        in >> items[i];
    }
    expectClosing(in, "])");
}

// Takes the items read when the stream is still good; otherwise leaves the
// target alone and reports the malformed text on standard output.
template <typename Target, typename Item, int count, typename Assign>
std::istream& readListInto(std::istream& in, Target& target, const char* readerName, Assign assign)
{
    Item items[count] = {};
    readList(in, items, count);
    if (in.fail())
        std::cout << "Warning:[" << readerName << "] : Illegal matrix format!" << std::endl;
    else
        assign(target, items);
    return in;
}

} // namespace krv::text
