// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a challenge file. Each field is checked as a world file's are (unknown fields
// refused, the first problem told with its JSON path), each variant's world is loaded
// then, and a variant's start is read by the world reader against that world's floor.
#include "challenge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace Grading {

struct BuiltInChallengeText
{
    const char *name;
    const char *json;
};
extern const BuiltInChallengeText builtInChallengeTexts[];
extern const int builtInChallengeCount;

namespace {

bool isFileName(const QString &text)
{
    return text.contains(QLatin1Char('/')) || text.endsWith(QLatin1String(".json"));
}

class ChallengeReader
{
public:
    ChallengeReader(Challenge &challenge, const QString &folder)
        : m_challenge(challenge), m_folder(folder)
    {
    }
    bool read(const QJsonObject &root);
    [[nodiscard]] QString problem() const { return m_problem; }

private:
    bool fail(const QString &place, const QString &problem)
    {
        m_problem = place + QStringLiteral(": ") + problem;
        return false;
    }
    bool onlyKeys(const QJsonObject &object, const QString &place, const QStringList &keys)
    {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!keys.contains(it.key())) {
                return fail(place.isEmpty() ? it.key() : place + '.' + it.key(),
                            QStringLiteral("unknown field (expected one of: %1)")
                                .arg(keys.join(QStringLiteral(", "))));
            }
        }
        return true;
    }
    bool text(const QJsonObject &object, const QString &key, const QString &place,
              QString &out, bool required)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return !required || fail(place, QStringLiteral("missing"));
        if (!value.isString() || value.toString().trimmed().isEmpty())
            return fail(place, QStringLiteral("must be a text"));
        out = value.toString();
        return true;
    }
    bool number(const QJsonObject &object, const QString &key, double low, double high,
                double &out)
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return true;
        if (!value.isDouble() || !(value.toDouble() >= low && value.toDouble() <= high)) {
            return fail(key, QStringLiteral("must be a number from %1 to %2")
                                 .arg(low)
                                 .arg(high));
        }
        out = value.toDouble();
        return true;
    }
    bool list(const QJsonObject &object, const QString &key, QJsonArray &out)
    {
        const QJsonValue value = object.value(key);
        if (!value.isArray() || value.toArray().isEmpty())
            return fail(key, value.isUndefined() ? QStringLiteral("missing")
                                                 : QStringLiteral("must be a list of one "
                                                                  "or more [ ... ]"));
        out = value.toArray();
        return true;
    }
    bool point(const QJsonValue &value, const QString &place, RobotSim::Point &out)
    {
        const QJsonArray xy = value.toArray();
        if (!value.isArray() || xy.size() != 2 || !xy.at(0).isDouble() || !xy.at(1).isDouble()
            || !std::isfinite(xy.at(0).toDouble()) || !std::isfinite(xy.at(1).toDouble()))
            return fail(place, QStringLiteral("must be a point [x, y] in cm"));
        out = {xy.at(0).toDouble(), xy.at(1).toDouble()};
        return true;
    }
    bool corners(const QJsonValue &value, const QString &place, RobotSim::Segment &out)
    {
        const QJsonObject object = value.toObject();
        if (!value.isObject())
            return fail(place, QStringLiteral("must be an object {\"from\": [x, y], \"to\": "
                                              "[x, y]}"));
        return onlyKeys(object, place, {QStringLiteral("from"), QStringLiteral("to")})
               && point(object.value(QLatin1String("from")), place + ".from", out.from)
               && point(object.value(QLatin1String("to")), place + ".to", out.to);
    }
    bool readSeeds(const QJsonObject &root);
    bool readVariant(const QJsonValue &value, const QString &place);
    bool readLaps(const QJsonObject &root);
    bool readPlaces(const QJsonObject &root);
    bool readScoring(const QJsonObject &root);
    bool placesGiven();

    Challenge &m_challenge;
    QString m_folder;
    QString m_problem;
    QVector<RobotSim::WorldMap> m_worlds; // each variant's
};

bool ChallengeReader::readSeeds(const QJsonObject &root)
{
    QJsonArray seeds;
    if (!list(root, QStringLiteral("seeds"), seeds))
        return false;
    for (int i = 0; i < seeds.size(); ++i) {
        const double seed = seeds.at(i).toDouble(-1);
        if (!seeds.at(i).isDouble() || seed < 0 || seed > 1e15 || seed != qint64(seed)) {
            return fail(QStringLiteral("seeds[%1]").arg(i),
                        QStringLiteral("must be a whole number, 0 or more"));
        }
        m_challenge.seeds << quint64(seed);
    }
    return true;
}

bool ChallengeReader::readVariant(const QJsonValue &value, const QString &place)
{
    const QJsonObject object = value.toObject();
    if (!value.isObject())
        return fail(place, QStringLiteral("must be an object { ... }"));
    Variant variant;
    if (!onlyKeys(object, place,
                  {QStringLiteral("name"), QStringLiteral("world"), QStringLiteral("start")})
        || !text(object, QStringLiteral("name"), place + ".name", variant.name, true)
        || !text(object, QStringLiteral("world"), place + ".world", variant.world, true))
        return false;
    if (isFileName(variant.world) && QFileInfo(variant.world).isRelative())
        variant.world = QDir(m_folder).filePath(variant.world);
    const RobotSim::WorldLoad world = RobotSim::loadWorld(variant.world.toStdString());
    if (!world)
        return fail(place + ".world", QString::fromStdString(world.error()));
    if (object.contains(QLatin1String("start"))) {
        // The start is read as a world file's start, against this world's floor.
        QJsonObject floor{{QStringLiteral("width"), world->width},
                          {QStringLiteral("depth"), world->depth}};
        const QJsonObject probe{{QStringLiteral("floor"), floor},
                                {QStringLiteral("start"), object.value(QLatin1String("start"))}};
        const RobotSim::WorldLoad start = RobotSim::parseWorld(
            QJsonDocument(probe).toJson(QJsonDocument::Compact).toStdString(), "-");
        const QString error = QString::fromStdString(start.error());
        if (!start)
            return fail(place + '.' + error.section(QStringLiteral(": "), 1, 1),
                        error.section(QStringLiteral(": "), 2));
        variant.start = start->start;
    }
    for (const Variant &other : qAsConst(m_challenge.variants)) {
        if (other.name == variant.name)
            return fail(place + ".name", QStringLiteral("\"%1\" is used twice").arg(other.name));
    }
    m_challenge.variants << variant;
    m_worlds << *world;
    return true;
}

bool ChallengeReader::readLaps(const QJsonObject &root)
{
    const QJsonValue laps = root.value(QLatin1String("laps"));
    if (laps.isUndefined())
        return true;
    const QJsonObject object = laps.toObject();
    double count = m_challenge.checkpoints;
    if (!laps.isObject())
        return fail(QStringLiteral("laps"), QStringLiteral("must be an object { ... }"));
    if (!onlyKeys(object, QStringLiteral("laps"),
                  {QStringLiteral("checkpoints"), QStringLiteral("within_cm"),
                   QStringLiteral("timed_s")})
        || !number(object, QStringLiteral("checkpoints"), 3, 100, count)
        || !number(object, QStringLiteral("within_cm"), 1, 50, m_challenge.checkpointCm)
        || !number(object, QStringLiteral("timed_s"), 0.1, 3600, m_challenge.timedLapsS)) {
        m_problem = QStringLiteral("laps.") + m_problem;
        return false;
    }
    m_challenge.checkpoints = int(count);
    return true;
}

bool ChallengeReader::readPlaces(const QJsonObject &root)
{
    const QJsonValue wall = root.value(QLatin1String("park_wall"));
    if (wall.isString()) {
        const QStringList edges{QStringLiteral("north"), QStringLiteral("east"),
                                QStringLiteral("south"), QStringLiteral("west")};
        if (!edges.contains(wall.toString()))
            return fail(QStringLiteral("park_wall"),
                        QStringLiteral("\"%1\" is no side of the floor (north, east, south, "
                                       "west), nor {\"from\": [x, y], \"to\": [x, y]}")
                            .arg(wall.toString()));
        m_challenge.parkWall = ParkWall{wall.toString(), {}};
    } else if (!wall.isUndefined()) {
        ParkWall park;
        if (!corners(wall, QStringLiteral("park_wall"), park.segment))
            return false;
        // It must lie on a wall or a box's side, in every variant's world.
        for (int v = 0; v < m_worlds.size(); ++v) {
            const RobotSim::Segment &s = park.segment;
            for (double t = 0; t <= 1; t += 0.25) {
                const double x = s.from.x + t * (s.to.x - s.from.x);
                const double y = s.from.y + t * (s.to.y - s.from.y);
                if (m_worlds[v].distanceToWall(x, y) > 0.5)
                    return fail(QStringLiteral("park_wall"),
                                QStringLiteral("[%1, %2] to [%3, %4] does not lie on a wall "
                                               "or a box of the world of variants[%5]")
                                    .arg(s.from.x)
                                    .arg(s.from.y)
                                    .arg(s.to.x)
                                    .arg(s.to.y)
                                    .arg(v));
            }
        }
        m_challenge.parkWall = park;
    }
    const QJsonValue target = root.value(QLatin1String("target"));
    if (!target.isUndefined()) {
        RobotSim::Point at;
        if (!point(target, QStringLiteral("target"), at))
            return false;
        for (int v = 0; v < m_worlds.size(); ++v) {
            if (at.x < 0 || at.y < 0 || at.x > m_worlds[v].width || at.y > m_worlds[v].depth)
                return fail(QStringLiteral("target"),
                            QStringLiteral("[%1, %2] lies outside the floor of variants[%3]")
                                .arg(at.x)
                                .arg(at.y)
                                .arg(v));
        }
        m_challenge.target = at;
    }
    const QJsonValue zone = root.value(QLatin1String("zone"));
    if (!zone.isUndefined()) {
        RobotSim::Segment corner;
        if (!corners(zone, QStringLiteral("zone"), corner))
            return false;
        const Zone z{{std::min(corner.from.x, corner.to.x), std::min(corner.from.y, corner.to.y)},
                     {std::max(corner.from.x, corner.to.x), std::max(corner.from.y, corner.to.y)}};
        if (z.from.x == z.to.x || z.from.y == z.to.y)
            return fail(QStringLiteral("zone"), QStringLiteral("must be a rectangle with sides "
                                                               "longer than 0"));
        m_challenge.zone = z;
    }
    return true;
}

// The metrics measured against a place need that place.
bool ChallengeReader::placesGiven()
{
    const QStringList used = metricsUsed(m_challenge);
    const struct
    {
        const char *field;
        bool given;
        QStringList metrics;
        const char *form;
    } places[] = {
        {"park_wall", bool(m_challenge.parkWall),
         {QStringLiteral("final_distance_cm"), QStringLiteral("final_error_cm"),
          QStringLiteral("facing_error_deg")},
         "\"east\" or {\"from\": [x, y], \"to\": [x, y]}"},
        {"target", bool(m_challenge.target), {QStringLiteral("target_distance_cm")}, "[x, y]"},
        {"zone", bool(m_challenge.zone), {QStringLiteral("zone_time_s")},
         "{\"from\": [x, y], \"to\": [x, y]}"},
    };
    for (const auto &place : places) {
        for (const QString &metric : place.metrics) {
            if (used.contains(metric) && !place.given)
                return fail(QLatin1String(place.field),
                            QStringLiteral("missing: %1 is measured against it, %2")
                                .arg(metric, QLatin1String(place.form)));
        }
    }
    return true;
}

bool ChallengeReader::readScoring(const QJsonObject &root)
{
    QJsonArray metrics;
    if (!list(root, QStringLiteral("metrics"), metrics))
        return false;
    for (int i = 0; i < metrics.size(); ++i) {
        const QString name = metrics.at(i).toString();
        if (!metricNames().contains(name)) {
            return fail(QStringLiteral("metrics[%1]").arg(i),
                        QStringLiteral("unknown metric \"%1\" (the metrics are %2)")
                            .arg(metrics.at(i).toVariant().toString(),
                                 metricNames().join(QStringLiteral(", "))));
        }
        m_challenge.metrics << name;
    }
    QString score;
    if (!text(root, QStringLiteral("score"), QStringLiteral("score"), score, true))
        return false;
    std::vector<std::string> names;
    for (const QString &name : metricNames())
        names.push_back(name.toStdString());
    const Outcome<Formula> formula = Formula::parse(score.toStdString(), names);
    if (!formula)
        return fail(QStringLiteral("score"), QString::fromStdString(formula.error()));
    m_challenge.score = *formula;
    const QJsonValue pass = root.value(QLatin1String("pass"));
    if (!pass.isUndefined() && !pass.isArray())
        return fail(QStringLiteral("pass"), QStringLiteral("must be a list [ ... ]"));
    const QJsonArray conditions = pass.toArray();
    for (int i = 0; i < conditions.size(); ++i) {
        const Outcome<Condition> condition =
            Condition::parse(conditions.at(i).toString().toStdString(), names);
        if (!condition)
            return fail(QStringLiteral("pass[%1]").arg(i),
                        QString::fromStdString(condition.error()));
        m_challenge.pass << *condition;
    }
    return placesGiven();
}

bool ChallengeReader::read(const QJsonObject &root)
{
    if (!onlyKeys(root, QString(),
                  {QStringLiteral("name"), QStringLiteral("title"), QStringLiteral("description"),
                   QStringLiteral("time_limit_s"), QStringLiteral("seeds"),
                   QStringLiteral("variants"), QStringLiteral("laps"),
                   QStringLiteral("park_distance_cm"), QStringLiteral("park_wall"),
                   QStringLiteral("target"), QStringLiteral("zone"), QStringLiteral("metrics"),
                   QStringLiteral("score"), QStringLiteral("pass")})
        || !text(root, QStringLiteral("name"), QStringLiteral("name"), m_challenge.name, false)
        || !text(root, QStringLiteral("title"), QStringLiteral("title"), m_challenge.title,
                 false)
        || !text(root, QStringLiteral("description"), QStringLiteral("description"),
                 m_challenge.description, false)
        || !number(root, QStringLiteral("time_limit_s"), 1, 3600, m_challenge.timeLimitS)
        || !number(root, QStringLiteral("park_distance_cm"), 0, 1000,
                   m_challenge.parkDistanceCm)
        || !readSeeds(root) || !readLaps(root))
        return false;
    QJsonArray variants;
    if (!list(root, QStringLiteral("variants"), variants))
        return false;
    for (int i = 0; i < variants.size(); ++i) {
        if (!readVariant(variants.at(i), QStringLiteral("variants[%1]").arg(i)))
            return false;
    }
    return readPlaces(root) && readScoring(root);
}

} // namespace

QStringList metricNames()
{
    return {QStringLiteral("laps"),
            QStringLiteral("timed_laps"),
            QStringLiteral("lap_time_s"),
            QStringLiteral("mean_line_distance_cm"),
            QStringLiteral("max_line_distance_cm"),
            QStringLiteral("time_off_line_s"),
            QStringLiteral("distance_cm"),
            QStringLiteral("explored_pct"),
            QStringLiteral("contacts"),
            QStringLiteral("final_distance_cm"),
            QStringLiteral("final_error_cm"),
            QStringLiteral("facing_error_deg"),
            QStringLiteral("time_to_stop_s"),
            QStringLiteral("rest_s"),
            QStringLiteral("arrival_speed_cm_s"),
            QStringLiteral("target_distance_cm"),
            QStringLiteral("zone_time_s"),
            QStringLiteral("time_s")};
}

QStringList builtInChallenges()
{
    return {QStringLiteral("line-lap"), QStringLiteral("wall-avoid"), QStringLiteral("park")};
}

ChallengeLoad parseChallenge(const QByteArray &json, const QString &fileName)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return ChallengeLoad::failure(
            QStringLiteral("%1: not a JSON object: %2")
                .arg(fileName, parseError.error != QJsonParseError::NoError
                                   ? parseError.errorString()
                                   : QStringLiteral("another kind of value"))
                .toStdString());
    }
    Challenge challenge;
    challenge.name = QFileInfo(fileName).completeBaseName();
    ChallengeReader reader(challenge, QFileInfo(fileName).absolutePath());
    if (!reader.read(document.object()))
        return ChallengeLoad::failure(
            (fileName + QStringLiteral(": ") + reader.problem()).toStdString());
    if (challenge.title.isEmpty())
        challenge.title = challenge.name;
    return challenge;
}

ChallengeLoad loadChallenge(const QString &nameOrPath)
{
    const bool isFile = isFileName(nameOrPath);
    if (!isFile && !builtInChallenges().contains(nameOrPath)) {
        return ChallengeLoad::failure(
            QStringLiteral("%1: no such built-in challenge (the built-in challenges are %2; a "
                           "file's name ends in .json)")
                .arg(nameOrPath, builtInChallenges().join(QStringLiteral(", ")))
                .toStdString());
    }
    if (!isFile) {
        for (int i = 0; i < builtInChallengeCount; ++i) {
            if (nameOrPath == QLatin1String(builtInChallengeTexts[i].name))
                return parseChallenge(builtInChallengeTexts[i].json, nameOrPath + ".json");
        }
    }
    QFile file(nameOrPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return ChallengeLoad::failure(QStringLiteral("%1: cannot read: %2")
                                          .arg(nameOrPath, file.errorString())
                                          .toStdString());
    }
    return parseChallenge(file.readAll(), nameOrPath);
}

RobotSim::Segment ParkWall::in(const RobotSim::WorldMap &world) const
{
    const double w = world.width, d = world.depth;
    if (edge == QLatin1String("north"))
        return {{0, d}, {w, d}};
    if (edge == QLatin1String("east"))
        return {{w, 0}, {w, d}};
    if (edge == QLatin1String("south"))
        return {{0, 0}, {w, 0}};
    if (edge == QLatin1String("west"))
        return {{0, 0}, {0, d}};
    return segment;
}

QStringList metricsUsed(const Challenge &challenge)
{
    QStringList named = challenge.metrics;
    if (challenge.score) {
        for (const std::string &metric : challenge.score->metrics())
            named << QString::fromStdString(metric);
    }
    for (const Condition &condition : challenge.pass)
        named << QString::fromStdString(condition.metric);
    QStringList used;
    for (const QString &metric : metricNames()) {
        if (named.contains(metric))
            used << metric;
    }
    return used;
}

ChallengeCheck checkChallenge(const QString &nameOrPath)
{
    ChallengeCheck check;
    const ChallengeLoad load = loadChallenge(nameOrPath);
    if (!load) {
        check.text = QString::fromStdString(load.error());
        return check;
    }
    const Challenge &c = *load;
    const auto number = [](double value) { return QString::number(value, 'g', 10); };
    const auto at = [&number](const RobotSim::Point &p) {
        return QStringLiteral("[%1, %2]").arg(number(p.x), number(p.y));
    };
    QStringList seeds;
    for (quint64 seed : c.seeds)
        seeds << QString::number(seed);
    QString &t = check.text;
    t += QStringLiteral("%1: a challenge that can be graded\n").arg(nameOrPath);
    t += QStringLiteral("title: %1\n").arg(c.title);
    t += QStringLiteral("time limit: %1 s\n").arg(number(c.timeLimitS));
    t += QStringLiteral("seeds: %1\n").arg(seeds.join(QStringLiteral(", ")));
    t += QStringLiteral("variants: %1\n").arg(c.variants.size());
    for (const Variant &variant : c.variants) {
        QString start = QStringLiteral("the world's start");
        if (variant.start) {
            start = QStringLiteral("start %1 bearing %2")
                        .arg(at({variant.start->x, variant.start->y}),
                             number(variant.start->bearing));
        }
        t += QStringLiteral("  %1: world %2, %3\n").arg(variant.name, variant.world, start);
    }
    t += QStringLiteral("runs per program: %1\n").arg(c.variants.size() * c.seeds.size());
    t += QStringLiteral("metrics shown: %1\n").arg(c.metrics.join(QStringLiteral(", ")));
    t += QStringLiteral("metrics used: %1\n").arg(metricsUsed(c).join(QStringLiteral(", ")));
    t += QStringLiteral("score: %1 (each run's clipped to 0..100)\n")
             .arg(QString::fromStdString(c.score->text()));
    t += QStringLiteral("pass conditions: %1\n").arg(c.pass.size());
    for (const Condition &condition : c.pass)
        t += QStringLiteral("  %1\n").arg(QString::fromStdString(condition.text));
    if (c.parkWall) {
        t += QStringLiteral("park wall: %1, front %2 cm from it\n")
                 .arg(c.parkWall->edge.isEmpty()
                          ? QStringLiteral("%1 to %2").arg(at(c.parkWall->segment.from),
                                                           at(c.parkWall->segment.to))
                          : QStringLiteral("the floor's %1 side").arg(c.parkWall->edge),
                      number(c.parkDistanceCm));
    }
    if (c.target)
        t += QStringLiteral("target: %1\n").arg(at(*c.target));
    if (c.zone)
        t += QStringLiteral("zone: %1 to %2\n").arg(at(c.zone->from), at(c.zone->to));
    if (metricsUsed(c).contains(QStringLiteral("timed_laps")))
        t += QStringLiteral("timed laps: the first %1 s\n")
                 .arg(number(c.timedLapsS > 0 ? c.timedLapsS : c.timeLimitS));
    check.ok = true;
    return check;
}

RobotSim::WorldLoad variantWorld(const Variant &variant)
{
    RobotSim::WorldLoad load = RobotSim::loadWorld(variant.world.toStdString());
    if (load && variant.start)
        load->start = *variant.start;
    return load;
}

} // namespace Grading
