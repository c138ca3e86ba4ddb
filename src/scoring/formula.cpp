// SPDX-License-Identifier: GPL-3.0-or-later
// A recursive-descent reader of score expressions into reverse Polish steps, their
// evaluation on a stack, and the pass conditions' few fixed phrases. The text is read
// by characters (code points), and a place in it is told as the character it has
// always been told as, counted in UTF-16 units.
#include "rovanta/scoring/formula.h"

#include "rovanta/record/recordreader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace Grading {

namespace {

std::u32string decode(const std::string &text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3
                                         : lead >> 3 == 30 ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f
                                                                                   : lead & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = next >> 6 == 2;
            c = c << 6 | (next & 0x3f);
        }
        static const char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || c < lowest[length] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
            out += U'\ufffd';
            ++i;
            continue;
        }
        out += c;
        i += length;
    }
    return out;
}

std::string encode(std::u32string_view text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xc0 | c >> 6);
            out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += char(0xe0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3f));
            out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xf0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3f));
            out += char(0x80 | (c >> 6 & 0x3f));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Blanks as Unicode has them: the separators, the ASCII controls \t to \r and U+0085.
bool isSpace(char32_t c)
{
    return c == ' ' || (c >= 9 && c <= 13) || c == 0x85 || c == 0xa0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f
           || c == 0x205f || c == 0x3000;
}

bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

// A character of a name: ASCII letters and digits, and any other character but a blank
// that is one UTF-16 unit, as the names were always read by those units.
bool isWordChar(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c)
           || (c >= 0x80 && c <= 0xffff && !isSpace(c));
}

std::string trimmed(std::u32string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return encode(text);
}

std::string joined(const std::vector<std::string> &names)
{
    std::string out;
    for (const std::string &name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

bool contains(const std::vector<std::string> &names, const std::string &name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A decimal number as its digits say; one too large for a double is infinite, one too
// small is 0.
double decimal(const std::string &text)
{
    double value = 0;
    if (RecordReader::number(text, value))
        return value;
    // Too large or too small: which, by the power of ten of the first digit not 0.
    const bool negative = text[0] == '-';
    const size_t begin = negative ? 1 : 0;
    const size_t e = std::min(text.find_first_of("eE"), text.size());
    const size_t point = std::min(text.find('.'), e);
    const size_t first = text.find_first_of("123456789", begin);
    const long power = first >= e ? 0 : first < point ? long(point - first) - 1
                                                      : -long(first - point);
    const long exponent = e < text.size() ? std::strtol(text.c_str() + e + 1, nullptr, 10) : 0;
    const double huge = std::numeric_limits<double>::infinity();
    return power + exponent > 0 ? (negative ? -huge : huge) : (negative ? -0.0 : 0.0);
}

} // namespace

double metricValue(const MetricValues &values, const std::string &metric)
{
    const auto found = values.find(metric);
    return found == values.end() ? 0 : found->second;
}

class FormulaParser
{
public:
    FormulaParser(const std::string &text, const std::vector<std::string> &names,
                  Formula &formula)
        : m_text(decode(text)), m_names(names), m_steps(formula.m_steps)
    {
    }

    bool parse()
    {
        if (!sum())
            return false;
        skipSpace();
        if (m_pos < size())
            return fail("unexpected \"" + charAt(m_pos) + "\"");
        return true;
    }
    const std::string &error() const { return m_error; }

private:
    using Op = Formula::Op;

    // What is known of each value on the stack while reading: where its text starts, and
    // its value when it holds no metric.
    struct Operand
    {
        int start;
        std::optional<double> value;
    };

    int size() const { return int(m_text.size()); }
    // The character at `pos`; of one beyond U+FFFF, only its first UTF-16 unit was ever
    // told, which shows as "?".
    std::string charAt(int pos) const
    {
        return m_text[size_t(pos)] > 0xffff ? "?" : encode(m_text.substr(size_t(pos), 1));
    }
    std::string mid(int from, int length) const
    {
        return encode(m_text.substr(size_t(from), size_t(length)));
    }
    bool fail(const std::string &problem)
    {
        int units = m_pos + 1;
        for (int i = 0; i < m_pos; ++i)
            units += m_text[size_t(i)] > 0xffff ? 1 : 0;
        m_error = problem + " at character " + std::to_string(units);
        return false;
    }
    void skipSpace()
    {
        while (m_pos < size() && isSpace(m_text[size_t(m_pos)]))
            ++m_pos;
    }
    bool take(char c)
    {
        skipSpace();
        if (m_pos < size() && m_text[size_t(m_pos)] == char32_t(c)) {
            ++m_pos;
            return true;
        }
        return false;
    }
    Operand takeLast()
    {
        const Operand last = m_operands.back();
        m_operands.pop_back();
        return last;
    }
    // Appends the step; a step over operands without metrics is worked out now, so that
    // "1e308 * 10" is refused here and not on some run.
    bool addStep(Op op, int start = 0)
    {
        m_steps.emplace_back(op);
        const Operand b = takeLast();
        if (op == Op::Negate) {
            m_operands.push_back(
                {start, b.value ? std::optional<double>(-*b.value) : std::nullopt});
            return true;
        }
        const Operand a = takeLast();
        Operand result{a.start, std::nullopt};
        if (a.value && b.value) {
            result.value = Formula::apply(op, *a.value, *b.value);
            if (!std::isfinite(*result.value)) {
                m_pos = a.start;
                return fail("\"" + trimmed(m_text.substr(size_t(a.start), size_t(m_end - a.start)))
                            + "\" is not a finite number (a formula holds finite numbers only)");
            }
        }
        m_operands.push_back(result);
        return true;
    }
    bool sum()
    {
        if (!product())
            return false;
        for (;;) {
            const Op op = take('+') ? Op::Add : take('-') ? Op::Subtract : Op::Number;
            if (op == Op::Number)
                return true;
            if (!product() || !addStep(op))
                return false;
        }
    }
    bool product()
    {
        if (!factor())
            return false;
        for (;;) {
            const Op op = take('*') ? Op::Multiply : take('/') ? Op::Divide : Op::Number;
            if (op == Op::Number)
                return true;
            if (!factor() || !addStep(op))
                return false;
        }
    }
    // One level deeper, for a bracket, min, max or a minus sign; the reading recurses, so
    // that is bounded.
    bool enter()
    {
        if (m_depth == Formula::MaxDepth)
            return fail("the formula nests brackets, min, max and minus signs more than "
                        + std::to_string(Formula::MaxDepth) + " deep");
        ++m_depth;
        return true;
    }
    bool factor()
    {
        skipSpace();
        const int start = m_pos;
        if (take('-')) {
            if (!enter() || !factor())
                return false;
            --m_depth;
            return addStep(Op::Negate, start);
        }
        if (take('(')) {
            if (!enter() || !sum())
                return false;
            --m_depth;
            if (!take(')'))
                return fail("missing \")\"");
            m_end = m_pos;
            m_operands.back().start = start;
            return true;
        }
        if (m_pos < size() && (isDigit(m_text[size_t(m_pos)]) || m_text[size_t(m_pos)] == '.'))
            return number();
        while (m_pos < size()
               && (isWordChar(m_text[size_t(m_pos)]) || m_text[size_t(m_pos)] == '_'))
            ++m_pos;
        const std::string word = mid(start, m_pos - start);
        if (word.empty()) {
            return fail(m_pos < size() ? "unexpected \"" + charAt(m_pos) + "\""
                                       : std::string("the formula ends too soon"));
        }
        if (word == "min" || word == "max") {
            if (!enter() || !function(word == "min" ? Op::Min : Op::Max, start))
                return false;
            --m_depth;
            return true;
        }
        if (!contains(m_names, word)) {
            m_pos = start;
            std::string lower = word;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            });
            if (lower == "nan" || lower == "inf" || lower == "infinity")
                return fail("\"" + word + "\" is not a finite number (a formula holds finite "
                                          "numbers only)");
            return fail("unknown metric \"" + word + "\" (the metrics are " + joined(m_names)
                        + ")");
        }
        m_steps.emplace_back(Op::Metric, 0, word);
        m_operands.push_back({start, std::nullopt});
        m_end = m_pos;
        return true;
    }
    // A decimal number: 12, 0.5, .5, 2e3, 1.5E-2.
    bool number()
    {
        const int start = m_pos;
        const auto digits = [this] {
            const int from = m_pos;
            while (m_pos < size() && isDigit(m_text[size_t(m_pos)]))
                ++m_pos;
            return m_pos > from;
        };
        bool some = digits();
        if (m_pos < size() && m_text[size_t(m_pos)] == '.') {
            ++m_pos;
            some = digits() || some;
        }
        if (!some) {
            m_pos = start;
            return fail("unexpected \".\"");
        }
        if (m_pos < size() && (m_text[size_t(m_pos)] == 'e' || m_text[size_t(m_pos)] == 'E')) {
            const int mark = m_pos++;
            if (m_pos < size() && (m_text[size_t(m_pos)] == '+' || m_text[size_t(m_pos)] == '-'))
                ++m_pos;
            if (!digits())
                m_pos = mark;
        }
        if (m_pos < size() && (isWordChar(m_text[size_t(m_pos)]) || m_text[size_t(m_pos)] == '_'
                               || m_text[size_t(m_pos)] == '.'))
            return fail("unexpected \"" + charAt(m_pos) + "\"");
        const std::string text = mid(start, m_pos - start);
        const double value = decimal(text);
        if (!std::isfinite(value)) {
            m_pos = start;
            return fail(text + " is not a finite number (a formula holds finite numbers only)");
        }
        m_steps.emplace_back(Op::Number, value);
        m_operands.push_back({start, value});
        m_end = m_pos;
        return true;
    }
    bool function(Op op, int start)
    {
        if (!take('('))
            return fail("\"(\" expected");
        if (!sum())
            return false;
        if (!take(','))
            return fail("\",\" expected");
        if (!sum())
            return false;
        if (!take(')'))
            return fail("missing \")\"");
        m_end = m_pos;
        m_operands[m_operands.size() - 2].start = start;
        return addStep(op);
    }

    const std::u32string m_text;
    const std::vector<std::string> &m_names;
    std::vector<Formula::Step> &m_steps;
    std::vector<Operand> m_operands;
    int m_pos = 0;
    int m_end = 0; // where the last operand read ends
    int m_depth = 0;
    std::string m_error;
};

Outcome<Formula> Formula::parse(const std::string &text, const std::vector<std::string> &names)
{
    Formula formula;
    formula.m_text = text;
    FormulaParser parser(text, names, formula);
    if (!parser.parse())
        return Outcome<Formula>::failure(parser.error());
    return formula;
}

std::vector<std::string> Formula::metrics() const
{
    std::vector<std::string> names;
    for (const Step &step : m_steps) {
        if (step.op == Op::Metric && !contains(names, step.metric))
            names.push_back(step.metric);
    }
    return names;
}

double Formula::apply(Op op, double a, double b)
{
    switch (op) {
    case Op::Add: return a + b;
    case Op::Subtract: return a - b;
    case Op::Multiply: return a * b;
    case Op::Divide: return b == 0 ? 0 : a / b;
    case Op::Min: return std::min(a, b);
    default: return std::max(a, b);
    }
}

double Formula::evaluate(const MetricValues &values, std::string *problem) const
{
    std::vector<double> stack;
    const auto pop = [&stack] {
        const double value = stack.back();
        stack.pop_back();
        return value;
    };
    for (const Step &step : m_steps) {
        if (step.op == Op::Number) {
            stack.push_back(step.number);
        } else if (step.op == Op::Metric) {
            stack.push_back(metricValue(values, step.metric));
        } else if (step.op == Op::Negate) {
            stack.push_back(-pop());
        } else {
            const double b = pop();
            const double a = pop();
            stack.push_back(apply(step.op, a, b));
        }
        if (!std::isfinite(stack.back())) {
            if (problem) {
                *problem = step.op == Op::Metric
                               ? "the metric " + step.metric + " is not a finite number"
                               : "the score \"" + m_text + "\" is not a finite number on this run";
            }
            return 0;
        }
    }
    return stack.empty() ? 0 : stack.back();
}

namespace {

// The blanks of a pass condition: ASCII's.
bool isBlank(char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// The text from `at` on starts with `word`; `at` is moved past it.
bool takeWord(const std::string &text, size_t &at, const char *word)
{
    const std::string_view w(word);
    if (text.compare(at, w.size(), w) != 0)
        return false;
    at += w.size();
    return true;
}

// One or more blanks (or none, with `some` false) from `at` on.
bool blanks(const std::string &text, size_t &at, bool some)
{
    const size_t from = at;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return !some || at > from;
}

} // namespace

Outcome<Condition> Condition::parse(const std::string &text,
                                    const std::vector<std::string> &names)
{
    // METRIC blanks PHRASE blanks NUMBER, with blanks allowed around.
    const auto isLetter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    size_t at = 0;
    blanks(text, at, false);
    const size_t nameStart = at;
    if (at < text.size() && isLetter(text[at])) {
        ++at;
        while (at < text.size() && (isLetter(text[at]) || isDigit(char32_t(text[at]))))
            ++at;
    }
    const std::string metric = text.substr(nameStart, at - nameStart);
    static const char *const phrases[] = {"at least", "at most", "more than", "less than",
                                          "exactly"};
    int phrase = -1;
    std::string number;
    if (!metric.empty() && blanks(text, at, true)) {
        for (int p = 0; p < 5 && phrase < 0; ++p) {
            if (takeWord(text, at, phrases[p]))
                phrase = p;
        }
    }
    if (phrase >= 0 && blanks(text, at, true)) {
        const size_t numberStart = at;
        if (at < text.size() && text[at] == '-')
            ++at;
        const size_t whole = at;
        while (at < text.size() && isDigit(char32_t(text[at])))
            ++at;
        bool valid = at > whole;
        if (valid && at + 1 < text.size() && text[at] == '.' && isDigit(char32_t(text[at + 1]))) {
            at += 2;
            while (at < text.size() && isDigit(char32_t(text[at])))
                ++at;
        }
        number = valid ? text.substr(numberStart, at - numberStart) : std::string();
        blanks(text, at, false);
        if (at != text.size())
            number.clear();
    }
    if (number.empty()) {
        return Outcome<Condition>::failure(
            "\"" + text + "\" is not \"METRIC at least|at most|more than|less than|exactly "
                          "NUMBER\"");
    }
    Condition condition;
    // The text with its blanks made single spaces, none at either end.
    for (size_t i = 0; i < text.size();) {
        if (isBlank(text[i])) {
            while (i < text.size() && isBlank(text[i]))
                ++i;
            if (!condition.text.empty() && i < text.size())
                condition.text += ' ';
            continue;
        }
        condition.text += text[i++];
    }
    condition.metric = metric;
    if (!contains(names, condition.metric)) {
        return Outcome<Condition>::failure("unknown metric \"" + condition.metric
                                           + "\" (the metrics are " + joined(names) + ")");
    }
    condition.compare = Compare(phrase);
    condition.value = decimal(number);
    if (!std::isfinite(condition.value))
        return Outcome<Condition>::failure(number + " is not a finite number");
    return condition;
}

bool Condition::holds(const MetricValues &values) const
{
    const double v = metricValue(values, metric);
    switch (compare) {
    case Compare::AtLeast: return v >= value;
    case Compare::AtMost: return v <= value;
    case Compare::MoreThan: return v > value;
    case Compare::LessThan: return v < value;
    case Compare::Exactly: return v == value;
    }
    return false;
}

} // namespace Grading
