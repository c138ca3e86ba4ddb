// SPDX-License-Identifier: GPL-3.0-or-later
// A recursive-descent reader of score expressions into reverse Polish steps, their
// evaluation on a stack, and the pass conditions' few fixed phrases.
#include "formula.h"

#include <QRegularExpression>

#include <algorithm>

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
    bool sum()
    {
        if (!product())
            return false;
        for (;;) {
            if (take(QLatin1Char('+'))) {
                if (!product())
                    return false;
                m_steps.append(Formula::Step(Op::Add));
            } else if (take(QLatin1Char('-'))) {
                if (!product())
                    return false;
                m_steps.append(Formula::Step(Op::Subtract));
            } else {
                return true;
            }
        }
    }
    bool product()
    {
        if (!factor())
            return false;
        for (;;) {
            if (take(QLatin1Char('*'))) {
                if (!factor())
                    return false;
                m_steps.append(Formula::Step(Op::Multiply));
            } else if (take(QLatin1Char('/'))) {
                if (!factor())
                    return false;
                m_steps.append(Formula::Step(Op::Divide));
            } else {
                return true;
            }
        }
    }
    bool factor()
    {
        if (take(QLatin1Char('-'))) {
            if (!factor())
                return false;
            m_steps.append(Formula::Step(Op::Negate));
            return true;
        }
        if (take(QLatin1Char('('))) {
            if (!sum())
                return false;
            return take(QLatin1Char(')')) || fail(QStringLiteral("missing \")\""));
        }
        skipSpace();
        const int start = m_pos;
        while (m_pos < m_text.size()
               && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == QLatin1Char('_')
                   || m_text.at(m_pos) == QLatin1Char('.')))
            ++m_pos;
        const QString word = m_text.mid(start, m_pos - start);
        if (word.isEmpty()) {
            m_pos = start;
            return fail(m_pos < m_text.size() ? QStringLiteral("unexpected \"%1\"")
                                                    .arg(m_text.at(m_pos))
                                              : QStringLiteral("the formula ends too soon"));
        }
        bool isNumber = false;
        const double number = word.toDouble(&isNumber);
        if (isNumber) {
            m_steps.append(Formula::Step(Op::Number, number));
            return true;
        }
        if (word == QLatin1String("min") || word == QLatin1String("max"))
            return function(word == QLatin1String("min") ? Op::Min : Op::Max);
        if (!m_names.contains(word)) {
            m_pos = start;
            return fail(QStringLiteral("unknown metric \"%1\" (the metrics are %2)")
                            .arg(word, m_names.join(QStringLiteral(", "))));
        }
        m_steps.append(Formula::Step(Op::Metric, 0, word));
        return true;
    }
    bool function(Op op)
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
        m_steps.append(Formula::Step(op));
        return true;
    }

    const QString &m_text;
    const QStringList &m_names;
    QVector<Formula::Step> &m_steps;
    int m_pos = 0;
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

double Formula::evaluate(const MetricValues &values) const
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
            switch (step.op) {
            case Op::Add: stack << a + b; break;
            case Op::Subtract: stack << a - b; break;
            case Op::Multiply: stack << a * b; break;
            case Op::Divide: stack << (b == 0 ? 0 : a / b); break;
            case Op::Min: stack << std::min(a, b); break;
            default: stack << std::max(a, b); break;
            }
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
