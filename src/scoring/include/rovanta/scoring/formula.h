// SPDX-License-Identifier: GPL-3.0-or-later
// The small language of a challenge's score and pass conditions. A score is an
// arithmetic expression over the metrics' names: numbers, + - * /, brackets, min(a, b)
// and max(a, b), e.g. "100 * laps - 2 * mean_line_distance_cm". A pass condition is a
// sentence: "laps at least 1", "contacts at most 0", "final_error_cm less than 2".
// Only finite numbers are accepted, and a formula nests at most MaxDepth deep.
#ifndef SCORING_FORMULA_H
#define SCORING_FORMULA_H

#include "rovanta/common/outcome.h"

#include <map>
#include <string>
#include <vector>

namespace Grading {

using MetricValues = std::map<std::string, double>;

// The value of `metric`, 0 when there is none.
[[nodiscard]] double metricValue(const MetricValues &values, const std::string &metric);

class Formula
{
public:
    // Brackets, min/max and minus signs nested within one another, at most.
    static constexpr int MaxDepth = 50;

    // The error ("unknown metric \"lap\" at character 7") when the text is not an
    // expression over `names`, or a part of it without metrics is not a finite number.
    [[nodiscard]] static Outcome<Formula> parse(const std::string &text,
                                                const std::vector<std::string> &names);
    // The value for these metrics; 0, with `problem` set, when it or a step on the way is
    // not a finite number.
    [[nodiscard]] double evaluate(const MetricValues &values,
                                  std::string *problem = nullptr) const;
    [[nodiscard]] const std::string &text() const { return m_text; }
    // The metrics the formula names.
    [[nodiscard]] std::vector<std::string> metrics() const;

private:
    enum class Op { Number, Metric, Add, Subtract, Multiply, Divide, Negate, Min, Max };
    struct Step
    {
        Step(Op o, double n = 0, const std::string &m = std::string())
            : op(o), number(n), metric(m)
        {
        }
        Op op;
        double number;
        std::string metric;
    };
    friend class FormulaParser;
    [[nodiscard]] static double apply(Op op, double a, double b);

    std::string m_text;
    std::vector<Step> m_steps; // in reverse Polish order
};

struct Condition
{
    enum class Compare { AtLeast, AtMost, MoreThan, LessThan, Exactly };
    std::string text;
    std::string metric;
    Compare compare = Compare::AtLeast;
    double value = 0;

    [[nodiscard]] static Outcome<Condition> parse(const std::string &text,
                                                  const std::vector<std::string> &names);
    [[nodiscard]] bool holds(const MetricValues &values) const;
};

} // namespace Grading

#endif // SCORING_FORMULA_H
