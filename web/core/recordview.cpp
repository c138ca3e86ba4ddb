// SPDX-License-Identifier: GPL-3.0-or-later
// A run record read in the page for replay, by the reader the grader uses, so that the
// page takes and refuses a record as the desktop does, with the same one-line errors.
// JS gets the header's world, seed and profile, and the samples as typed arrays.
#include "rovanta/scoring/recordfile.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <vector>

namespace {

using emscripten::val;

// A copy of `values` that JS owns.
template <class T>
val typedArray(const std::vector<T> &values)
{
    return val(emscripten::typed_memory_view(values.size(), values.data())).call<val>("slice");
}

class RecordView
{
public:
    // The record's bytes: a Uint8Array from JS, as the file holds them.
    explicit RecordView(const std::string &bytes)
    {
        Outcome<Grading::RecordData> read = Grading::parseRecord(bytes);
        if (!read) {
            m_error = read.error();
            return;
        }
        m_data = std::move(*read);
    }

    // Empty when the record could be read; else the line and what is wrong with it.
    std::string error() const { return m_error; }

    std::string world() const { return text("world"); }
    std::string source() const { return text("source"); }
    // The seed in decimal, for the whole 64 bits; empty when the record has none.
    std::string seed() const
    {
        const auto seed = m_data.header.find("seed");
        return seed != m_data.header.end() && seed->is_number() ? seed->dump() : std::string();
    }
    std::string profile() const { return m_data.profile.name; }
    double sampleStep() const
    {
        const auto step = m_data.header.find("sample_step_s");
        return step != m_data.header.end() && step->is_number() ? step->get<double>() : 0.0;
    }
    double lastTime() const { return m_data.lastTime; }
    // "exit 0", "time limit 10": the end row's, empty when the record has none.
    std::string ending() const
    {
        return m_data.end ? m_data.end->how + " " + m_data.end->value : std::string();
    }

    // {time, x, y, bearing, speed, leftDuty, rightDuty, wall, overLine}: one entry a
    // sample in each.
    val samples() const
    {
        std::vector<double> time, x, y, bearing, speed;
        std::vector<signed char> left, right, wall, overLine;
        for (const Grading::Sample &s : m_data.samples) {
            time.push_back(s.time);
            x.push_back(s.x);
            y.push_back(s.y);
            bearing.push_back(s.bearing);
            speed.push_back(s.speed);
            left.push_back(static_cast<signed char>(s.leftDuty));
            right.push_back(static_cast<signed char>(s.rightDuty));
            wall.push_back(s.wall);
            overLine.push_back(s.overLine);
        }
        val result = val::object();
        result.set("time", typedArray(time));
        result.set("x", typedArray(x));
        result.set("y", typedArray(y));
        result.set("bearing", typedArray(bearing));
        result.set("speed", typedArray(speed));
        result.set("leftDuty", typedArray(left));
        result.set("rightDuty", typedArray(right));
        result.set("wall", typedArray(wall));
        result.set("overLine", typedArray(overLine));
        return result;
    }

private:
    std::string text(const char *key) const
    {
        const auto value = m_data.header.find(key);
        return value != m_data.header.end() && value->is_string() ? value->get<std::string>()
                                                                  : std::string();
    }

    std::string m_error;
    Grading::RecordData m_data;
};

} // namespace

EMSCRIPTEN_BINDINGS(rovanta_record_view)
{
    using namespace emscripten;
    class_<RecordView>("RecordView")
        .constructor<std::string>()
        .function("error", &RecordView::error)
        .function("world", &RecordView::world)
        .function("source", &RecordView::source)
        .function("seed", &RecordView::seed)
        .function("profile", &RecordView::profile)
        .function("sampleStep", &RecordView::sampleStep)
        .function("lastTime", &RecordView::lastTime)
        .function("ending", &RecordView::ending)
        .function("samples", &RecordView::samples);
}
