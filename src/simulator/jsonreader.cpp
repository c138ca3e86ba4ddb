// SPDX-License-Identifier: GPL-3.0-or-later
// A recursive reader over the bytes. Where it stops on an error is part of the message
// a teacher sees ("line 2, column 13"), so each rule advances exactly as the world
// files' reader always has: a structural token takes the blanks after it with it, a
// literal is compared letter by letter, a number is scanned before it is converted.
#include "rovanta/sim/jsonreader.h"

#include "rovanta/numbers/numbertext.h"


namespace RobotSim {

namespace {

constexpr int NestingLimit = 1024;

class Reader
{
public:
    explicit Reader(std::string_view text)
        : m_begin(text.data()), m_at(text.data()), m_end(text.data() + text.size())
    {
    }

    JsonRead read();

private:
    bool fail(const char *error)
    {
        m_error = error;
        return false;
    }
    bool eatSpace();
    char nextToken();
    bool parseObject(nlohmann::json &out);
    bool parseArray(nlohmann::json &out);
    bool parseValue(nlohmann::json &out);
    bool parseNumber(nlohmann::json &out);
    bool parseString(std::string &out);
    bool literal(const char *rest, size_t needed);

    const char *m_begin;
    const char *m_at;
    const char *m_end;
    int m_nesting = 0;
    const char *m_error = nullptr;
};

bool Reader::eatSpace()
{
    while (m_at < m_end
           && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
        ++m_at;
    return m_at < m_end;
}

// The next structural character or quote, consumed; 0 for anything else, also consumed.
char Reader::nextToken()
{
    if (!eatSpace())
        return 0;
    const char token = *m_at++;
    switch (token) {
    case '[':
    case '{':
    case ':':
    case ',':
    case ']':
    case '}':
        eatSpace();
        return token;
    case '"':
        return token;
    default:
        return 0;
    }
}

JsonRead Reader::read()
{
    JsonRead result;
    if (m_end - m_at >= 3 && m_at[0] == '\xEF' && m_at[1] == '\xBB' && m_at[2] == '\xBF')
        m_at += 3;
    const char token = nextToken();
    bool fine = false;
    if (token == '[')
        fine = parseArray(result.value);
    else if (token == '{')
        fine = parseObject(result.value);
    else
        fail("illegal value");
    if (fine) {
        eatSpace();
        if (m_at < m_end)
            fine = fail("garbage at the end of the document");
    }
    if (!fine) {
        result.value = nullptr;
        result.error = m_error;
        result.offset = size_t(m_at - m_begin);
    }
    return result;
}

bool Reader::parseObject(nlohmann::json &out)
{
    if (++m_nesting > NestingLimit)
        return fail("too deeply nested document");
    out = nlohmann::json::object();
    char token = nextToken();
    while (token == '"') {
        std::string key;
        if (!parseString(key))
            return false;
        if (nextToken() != ':')
            return fail("missing name separator");
        if (!eatSpace())
            return fail("unterminated object");
        nlohmann::json value;
        if (!parseValue(value))
            return false;
        out[key] = std::move(value);
        token = nextToken();
        if (token != ',')
            break;
        token = nextToken();
        if (token == '}')
            return fail("object is missing after a comma");
    }
    if (token != '}')
        return fail("unterminated object");
    --m_nesting;
    return true;
}

bool Reader::parseArray(nlohmann::json &out)
{
    if (++m_nesting > NestingLimit)
        return fail("too deeply nested document");
    out = nlohmann::json::array();
    if (!eatSpace())
        return fail("unterminated array");
    if (*m_at == ']') {
        nextToken();
    } else {
        while (true) {
            if (!eatSpace())
                return fail("unterminated array");
            nlohmann::json value;
            if (!parseValue(value))
                return false;
            out.push_back(std::move(value));
            const char token = nextToken();
            if (token == ']')
                break;
            if (token != ',')
                return fail(eatSpace() ? "missing value separator" : "unterminated array");
        }
    }
    --m_nesting;
    return true;
}

// The letters after a literal's first, compared one by one; `needed` bytes must follow
// the first letter before any is compared.
bool Reader::literal(const char *rest, size_t needed)
{
    if (size_t(m_end - m_at) < needed)
        return fail("illegal value");
    for (const char *letter = rest; *letter; ++letter) {
        if (*m_at++ != *letter)
            return fail("illegal value");
    }
    return true;
}

bool Reader::parseValue(nlohmann::json &out)
{
    switch (*m_at++) {
    case 'n':
        out = nullptr;
        return literal("ull", 4);
    case 't':
        out = true;
        return literal("rue", 4);
    case 'f':
        out = false;
        return literal("alse", 5);
    case '"': {
        std::string text;
        if (!parseString(text))
            return false;
        out = std::move(text);
        return true;
    }
    case '[':
        return parseArray(out);
    case '{':
        return parseObject(out);
    case ',':
        return fail("illegal value");
    case '}':
    case ']':
        return fail("object is missing after a comma");
    default:
        --m_at;
        return parseNumber(out);
    }
}

bool Reader::parseNumber(nlohmann::json &out)
{
    const char *start = m_at;
    const auto digits = [this] {
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
    };
    if (m_at < m_end && *m_at == '-')
        ++m_at;
    if (m_at < m_end && *m_at == '0')
        ++m_at;
    else
        digits();
    if (m_at < m_end && *m_at == '.') {
        ++m_at;
        digits();
    }
    if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
        ++m_at;
        if (m_at < m_end && (*m_at == '-' || *m_at == '+'))
            ++m_at;
        digits();
    }
    if (m_at >= m_end)
        return fail("invalid termination by number");
    double value = 0;
    if (!NumberText::read(std::string_view(start, std::size_t(m_at - start)), value))
        return fail("illegal number");
    // Whole numbers are kept as integers, which have no negative zero.
    out = value == 0 ? 0.0 : value;
    return true;
}

// One UTF-8 character at `at`, not overlong, no surrogate, at most U+10FFFF.
bool utf8Char(const char *&at, const char *end, char32_t &out)
{
    const auto lead = static_cast<unsigned char>(*at);
    if (lead < 0x80) {
        out = lead;
        ++at;
        return true;
    }
    int more = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, out = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, out = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, out = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (end - at <= more)
        return false;
    for (int i = 1; i <= more; ++i) {
        const auto next = static_cast<unsigned char>(at[i]);
        if ((next & 0xC0) != 0x80)
            return false;
        out = (out << 6) | (next & 0x3F);
    }
    if (out < least || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF))
        return false;
    at += more + 1;
    return true;
}

void appendUtf8(std::string &text, char32_t c)
{
    if (c < 0x80) {
        text += char(c);
    } else if (c < 0x800) {
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    } else {
        text += char(0xF0 | (c >> 18));
        text += char(0x80 | ((c >> 12) & 0x3F));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
}

// The string after its opening quote. \u escapes are UTF-16 code units: a high and a
// low surrogate next to each other make one character, any other surrogate becomes '?'.
bool Reader::parseString(std::string &out)
{
    out.clear();
    char32_t high = 0; // a high surrogate waiting for its low half
    const auto flushHigh = [&] {
        if (high)
            out += '?';
        high = 0;
    };
    while (m_at < m_end && *m_at != '"') {
        char32_t c = 0;
        if (*m_at == '\\') {
            ++m_at;
            if (m_at >= m_end)
                return fail("invalid escape sequence");
            const char escaped = *m_at++;
            switch (escaped) {
            case 'b': c = 0x8; break;
            case 'f': c = 0xC; break;
            case 'n': c = 0xA; break;
            case 'r': c = 0xD; break;
            case 't': c = 0x9; break;
            case 'u':
                if (m_end - m_at < 4)
                    return fail("invalid escape sequence");
                for (int i = 0; i < 4; ++i) {
                    const int digit = NumberText::hexDigit(*m_at);
                    if (digit < 0)
                        return fail("invalid escape sequence");
                    c = (c << 4) | char32_t(digit);
                    ++m_at;
                }
                break;
            default:
                c = static_cast<unsigned char>(escaped);
                break;
            }
        } else if (!utf8Char(m_at, m_end, c)) {
            return fail("invalid UTF8 string");
        }
        if (c >= 0xDC00 && c <= 0xDFFF && high) {
            appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
            high = 0;
            continue;
        }
        flushHigh();
        if (c >= 0xD800 && c <= 0xDBFF)
            high = c;
        else if (c >= 0xDC00 && c <= 0xDFFF)
            out += '?';
        else
            appendUtf8(out, c);
    }
    flushHigh();
    ++m_at;
    if (m_at >= m_end)
        return fail("unterminated string");
    return true;
}

} // namespace

JsonRead readJson(std::string_view text)
{
    return Reader(text).read();
}

} // namespace RobotSim
