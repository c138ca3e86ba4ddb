// SPDX-License-Identifier: GPL-3.0-or-later
// A recursive-descent reader of score expressions into reverse Polish steps, their
// evaluation on a stack, and the pass conditions' few fixed phrases.
#include "formula.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace Grading {

class FormulaParser
{
public:
    FormulaParser(const QString &text, const QStringList &names, Formula &formula)
        : m_text(text), m_names(names), m_steps(formula.m_steps)
    {
    }

    bool parse()
    {
        if (!sum())
            return false;
        skipSpace();
        if (m_pos < m_text.size())
            return fail(QStringLiteral("unexpected \"%1\"").arg(m_text.at(m_pos)));
        return true;
    }
    QString error() const { return m_error; }

private:
    using Op = Formula::Op;

    // What is known of each value on the stack while reading: where its text starts, and
    // its value when it holds no metric.
    struct Operand
    {
        int start;
        std::optional<double> value;
    };

    bool fail(const QString &problem)
    {
        m_error = QStringLiteral("%1 at character %2").arg(problem).arg(m_pos + 1);
        return false;
    }
    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    bool take(QChar c)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Appends the step; a step over operands without metrics is worked out now, so that
    // "1e308 * 10" is refused here and not on some run.
    bool addStep(Op op, int start = 0)
    {
        m_steps.append(Formula::Step(op));
        const Operand b = m_operands.takeLast();
        if (op == Op::Negate) {
            m_operands.append({start, b.value ? std::optional<double>(-*b.value) : std::nullopt});
            return true;
        }
        const Operand a = m_operands.takeLast();
        Operand result{a.start, std::nullopt};
        if (a.value && b.value) {
            result.value = Formula::apply(op, *a.value, *b.value);
            if (!std::isfinite(*result.value)) {
                m_pos = a.start;
                return fail(QStringLiteral("\"%1\" is not a finite number (a formula holds "
                                           "finite numbers only)")
                                .arg(m_text.mid(a.start, m_end - a.start).trimmed()));
            }
        }
        m_operands.append(result);
        return true;
    }
    bool sum()
    {
        if (!product())
            return false;
        for (;;) {
            const Op op = take(QLatin1Char('+'))   ? Op::Add
                          : take(QLatin1Char('-')) ? Op::Subtract
                                                   : Op::Number;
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
            const Op op = take(QLatin1Char('*'))   ? Op::Multiply
                          : take(QLatin1Char('/')) ? Op::Divide
                                                   : Op::Number;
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
            return fail(QStringLiteral("the formula nests brackets, min, max and minus signs "
                                       "more than %1 deep")
                            .arg(Formula::MaxDepth));
        ++m_depth;
        return true;
    }
    bool factor()
    {
        skipSpace();
        const int start = m_pos;
        if (take(QLatin1Char('-'))) {
            if (!enter() || !factor())
                return false;
            --m_depth;
            return addStep(Op::Negate, start);
        }
        if (take(QLatin1Char('('))) {
            if (!enter() || !sum())
                return false;
            --m_depth;
            if (!take(QLatin1Char(')')))
                return fail(QStringLiteral("missing \")\""));
            m_end = m_pos;
            m_operands.last().start = start;
            return true;
        }
        if (m_pos < m_text.size()
            && (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == QLatin1Char('.')))
            return number();
        while (m_pos < m_text.size()
               && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == QLatin1Char('_')))
            ++m_pos;
        const QString word = m_text.mid(start, m_pos - start);
        if (word.isEmpty()) {
            return fail(m_pos < m_text.size() ? QStringLiteral("unexpected \"%1\"")
                                                    .arg(m_text.at(m_pos))
                                              : QStringLiteral("the formula ends too soon"));
        }
        if (word == QLatin1String("min") || word == QLatin1String("max")) {
            if (!enter()
                || !function(word == QLatin1String("min") ? Op::Min : Op::Max, start))
                return false;
            --m_depth;
            return true;
        }
        if (!m_names.contains(word)) {
            m_pos = start;
            static const QRegularExpression notFinite(QStringLiteral("^(nan|inf|infinity)$"),
                                                      QRegularExpression::CaseInsensitiveOption);
            if (notFinite.match(word).hasMatch())
                return fail(QStringLiteral("\"%1\" is not a finite number (a formula holds "
                                           "finite numbers only)")
                                .arg(word));
            return fail(QStringLiteral("unknown metric \"%1\" (the metrics are %2)")
                            .arg(word, m_names.join(QStringLiteral(", "))));
        }
        m_steps.append(Formula::Step(Op::Metric, 0, word));
        m_operands.append({start, std::nullopt});
        m_end = m_pos;
        return true;
    }
    // A decimal number: 12, 0.5, .5, 2e3, 1.5E-2.
    bool number()
    {
        const int start = m_pos;
        const auto digits = [this] {
            const int from = m_pos;
            while (m_pos < m_text.size() && m_text.at(m_pos).isDigit())
                ++m_pos;
            return m_pos > from;
        };
        bool some = digits();
        if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('.')) {
            ++m_pos;
            some = digits() || some;
        }
        if (!some) {
            m_pos = start;
            return fail(QStringLiteral("unexpected \".\""));
        }
        if (m_pos < m_text.size() && m_text.at(m_pos).toLower() == QLatin1Char('e')) {
            const int mark = m_pos++;
            if (m_pos < m_text.size()
                && (m_text.at(m_pos) == QLatin1Char('+') || m_text.at(m_pos) == QLatin1Char('-')))
                ++m_pos;
            if (!digits())
                m_pos = mark;
        }
        if (m_pos < m_text.size()
            && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == QLatin1Char('_')
                || m_text.at(m_pos) == QLatin1Char('.')))
            return fail(QStringLiteral("unexpected \"%1\"").arg(m_text.at(m_pos)));
        const QString text = m_text.mid(start, m_pos - start);
        const double value = text.toDouble();
        if (!std::isfinite(value)) {
            m_pos = start;
            return fail(QStringLiteral("%1 is not a finite number (a formula holds finite "
                                       "numbers only)")
                            .arg(text));
        }
        m_steps.append(Formula::Step(Op::Number, value));
        m_operands.append({start, value});
        m_end = m_pos;
        return true;
    }
    bool function(Op op, int start)
    {
        if (!take(QLatin1Char('(')))
            return fail(QStringLiteral("\"(\" expected"));
        if (!sum())
            return false;
        if (!take(QLatin1Char(',')))
            return fail(QStringLiteral("\",\" expected"));
        if (!sum())
            return false;
        if (!take(QLatin1Char(')')))
            return fail(QStringLiteral("missing \")\""));
        m_end = m_pos;
        m_operands[m_operands.size() - 2].start = start;
        return addStep(op);
    }

    const QString &m_text;
    const QStringList &m_names;
    QVector<Formula::Step> &m_steps;
    QVector<Operand> m_operands;
    int m_pos = 0;
    int m_end = 0; // where the last operand read ends
    int m_depth = 0;
    QString m_error;
};

std::optional<Formula> Formula::parse(const QString &text, const QStringList &names,
                                      QString &error)
{
    Formula formula;
    formula.m_text = text;
    FormulaParser parser(text, names, formula);
    if (!parser.parse()) {
        error = parser.error();
        return std::nullopt;
    }
    return formula;
}

QStringList Formula::metrics() const
{
    QStringList names;
    for (const Step &step : m_steps) {
        if (step.op == Op::Metric && !names.contains(step.metric))
            names << step.metric;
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

double Formula::evaluate(const MetricValues &values, QString *problem) const
{
    QVector<double> stack;
    const auto pop = [&stack] {
        const double value = stack.constLast();
        stack.removeLast();
        return value;
    };
    for (const Step &step : m_steps) {
        if (step.op == Op::Number) {
            stack << step.number;
        } else if (step.op == Op::Metric) {
            stack << values.value(step.metric);
        } else if (step.op == Op::Negate) {
            stack << -pop();
        } else {
            const double b = pop();
            const double a = pop();
            stack << apply(step.op, a, b);
        }
        if (!std::isfinite(stack.constLast())) {
            if (problem) {
                *problem = step.op == Op::Metric
                               ? QStringLiteral("the metric %1 is not a finite number")
                                     .arg(step.metric)
                               : QStringLiteral("the score \"%1\" is not a finite number on "
                                                "this run")
                                     .arg(m_text);
            }
            return 0;
        }
    }
    return stack.isEmpty() ? 0 : stack.constLast();
}

std::optional<Condition> Condition::parse(const QString &text, const QStringList &names,
                                          QString &error)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s+(at least|at most|more than|less than|exactly)\s+)"
        R"((-?[0-9]+(?:\.[0-9]+)?)\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        error = QStringLiteral("\"%1\" is not \"METRIC at least|at most|more than|less "
                               "than|exactly NUMBER\"")
                    .arg(text);
        return std::nullopt;
    }
    Condition condition;
    condition.text = text.simplified();
    condition.metric = match.captured(1);
    if (!names.contains(condition.metric)) {
        error = QStringLiteral("unknown metric \"%1\" (the metrics are %2)")
                    .arg(condition.metric, names.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    const QString compare = match.captured(2);
    condition.compare = compare == QLatin1String("at least")    ? Compare::AtLeast
                        : compare == QLatin1String("at most")   ? Compare::AtMost
                        : compare == QLatin1String("more than") ? Compare::MoreThan
                        : compare == QLatin1String("less than") ? Compare::LessThan
                                                                : Compare::Exactly;
    condition.value = match.captured(3).toDouble();
    if (!std::isfinite(condition.value)) {
        error = QStringLiteral("%1 is not a finite number").arg(match.captured(3));
        return std::nullopt;
    }
    return condition;
}

bool Condition::holds(const MetricValues &values) const
{
    const double v = values.value(metric);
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
