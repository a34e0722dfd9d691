#pragma once

#include <cstring>
#include <istream>

// Small helpers shared by the text readers of the geometry types. Internal to
// the numerics library.
namespace krv::text {

inline bool isOneOf(char c, const char* set)
{
    return c != 0 && std::strchr(set, c) != nullptr;
}

// Reads one character, skipping white space; 0 when nothing could be read.
inline char readChar(std::istream& in)
{
    char c = 0;
    in >> c;
    return c;
}

// Puts a character back when the stream can still be read; a failed stream
// keeps its state.
inline void putBack(std::istream& in, char c)
{
    if (in)
        in.putback(c);
}

// Reads one character and puts it back unless it is the given separator.
inline void skipOptional(std::istream& in, char separator)
{
    const char c = readChar(in);
    if (c != separator)
        putBack(in, c);
}

// Reads one character and marks the stream failed unless it is one of the
// given closing characters.
inline void expectClosing(std::istream& in, const char* closers)
{
    if (!isOneOf(readChar(in), closers))
        in.setstate(std::ios::failbit);
}

// Reads two items either bracketed (an opening character of `openers`, the
// first item, an optional ",", the second item and a closing character of
// `closers`) or, without an opening bracket, as the two items alone.
template <typename First, typename Second>
void readPair(std::istream& in, First& first, Second& second, const char* openers,
              const char* closers)
{
    const char c = readChar(in);
    if (isOneOf(c, openers)) {
        in >> first;
        skipOptional(in, ',');
        in >> second;
        expectClosing(in, closers);
    } else {
        putBack(in, c);
        in >> first >> second;
    }
}

// Reads the rest of a bracketed triple once its opening character is read:
// the first item; then either "," followed by the second item and one more
// separator character (whatever it is), or the second item directly; the
// third item; and a closing character of `closers`.
template <typename Item>
void readTripleBody(std::istream& in, Item& first, Item& second, Item& third, const char* closers)
{
    in >> first;
    const char separator = readChar(in);
    if (separator == ',') {
        in >> second;
        readChar(in);
    } else {
        putBack(in, separator);
        in >> second;
    }
    in >> third;
    expectClosing(in, closers);
}

} // namespace krv::text
