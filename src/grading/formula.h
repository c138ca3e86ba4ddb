// SPDX-License-Identifier: GPL-3.0-or-later
// The small language of a challenge's score and pass conditions. A score is an
// arithmetic expression over the metrics' names: numbers, + - * /, brackets, min(a, b)
// and max(a, b), e.g. "100 * laps - 2 * mean_line_distance_cm". A pass condition is a
// sentence: "laps at least 1", "contacts at most 0", "final_error_cm less than 2".
// Only finite numbers are accepted, and a formula nests at most MaxDepth deep.
#ifndef GRADING_FORMULA_H
#define GRADING_FORMULA_H

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace Grading {

using MetricValues = QMap<QString, double>;

class Formula
{
public:
    // Brackets, min/max and minus signs nested within one another, at most.
    static constexpr int MaxDepth = 50;

    // Nothing, with `error` set ("unknown metric \"lap\" at 7"), when the text is not an
    // expression over `names`, or a part of it without metrics is not a finite number.
    [[nodiscard]] static std::optional<Formula> parse(const QString &text,
                                                      const QStringList &names,
                                                      QString &error);
    // The value for these metrics; 0, with `problem` set, when it or a step on the way is
    // not a finite number.
    [[nodiscard]] double evaluate(const MetricValues &values, QString *problem = nullptr) const;
    [[nodiscard]] QString text() const { return m_text; }
    // The metrics the formula names.
    [[nodiscard]] QStringList metrics() const;

private:
    enum class Op { Number, Metric, Add, Subtract, Multiply, Divide, Negate, Min, Max };
    struct Step
    {
        Step(Op o, double n = 0, const QString &m = QString()) : op(o), number(n), metric(m) {}
        Op op;
        double number;
        QString metric;
    };
    friend class FormulaParser;
    [[nodiscard]] static double apply(Op op, double a, double b);

    QString m_text;
    QVector<Step> m_steps; // in reverse Polish order
};

struct Condition
{
    enum class Compare { AtLeast, AtMost, MoreThan, LessThan, Exactly };
    QString text;
    QString metric;
    Compare compare = Compare::AtLeast;
    double value = 0;

    [[nodiscard]] static std::optional<Condition> parse(const QString &text,
                                                        const QStringList &names,
                                                        QString &error);
    [[nodiscard]] bool holds(const MetricValues &values) const;
};

} // namespace Grading

#endif // GRADING_FORMULA_H
