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

static void initChallengeResources()
{
    Q_INIT_RESOURCE(challenges);
}

namespace Grading {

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
    bool readSeeds(const QJsonObject &root);
    bool readVariant(const QJsonValue &value, const QString &place);
    bool readLaps(const QJsonObject &root);
    bool readScoring(const QJsonObject &root);

    Challenge &m_challenge;
    QString m_folder;
    QString m_problem;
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
    const RobotSim::WorldLoad world = RobotSim::loadWorld(variant.world);
    if (!world.world)
        return fail(place + ".world", world.error);
    if (object.contains(QLatin1String("start"))) {
        // The start is read as a world file's start, against this world's floor.
        QJsonObject floor{{QStringLiteral("width"), world.world->width},
                          {QStringLiteral("depth"), world.world->depth}};
        const QJsonObject probe{{QStringLiteral("floor"), floor},
                                {QStringLiteral("start"), object.value(QLatin1String("start"))}};
        const RobotSim::WorldLoad start = RobotSim::parseWorld(
            QJsonDocument(probe).toJson(QJsonDocument::Compact), QStringLiteral("-"));
        if (!start.world)
            return fail(place + '.' + start.error.section(QStringLiteral(": "), 1, 1),
                        start.error.section(QStringLiteral(": "), 2));
        variant.start = start.world->start;
    }
    for (const Variant &other : qAsConst(m_challenge.variants)) {
        if (other.name == variant.name)
            return fail(place + ".name", QStringLiteral("\"%1\" is used twice").arg(other.name));
    }
    m_challenge.variants << variant;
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
                  {QStringLiteral("checkpoints"), QStringLiteral("within_cm")})
        || !number(object, QStringLiteral("checkpoints"), 3, 100, count)
        || !number(object, QStringLiteral("within_cm"), 1, 50, m_challenge.checkpointCm)) {
        m_problem = QStringLiteral("laps.") + m_problem;
        return false;
    }
    m_challenge.checkpoints = int(count);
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
    QString error;
    QString score;
    if (!text(root, QStringLiteral("score"), QStringLiteral("score"), score, true))
        return false;
    m_challenge.score = Formula::parse(score, metricNames(), error);
    if (!m_challenge.score)
        return fail(QStringLiteral("score"), error);
    const QJsonValue pass = root.value(QLatin1String("pass"));
    if (!pass.isUndefined() && !pass.isArray())
        return fail(QStringLiteral("pass"), QStringLiteral("must be a list [ ... ]"));
    const QJsonArray conditions = pass.toArray();
    for (int i = 0; i < conditions.size(); ++i) {
        const std::optional<Condition> condition =
            Condition::parse(conditions.at(i).toString(), metricNames(), error);
        if (!condition)
            return fail(QStringLiteral("pass[%1]").arg(i), error);
        m_challenge.pass << *condition;
    }
    return true;
}

bool ChallengeReader::read(const QJsonObject &root)
{
    if (!onlyKeys(root, QString(),
                  {QStringLiteral("name"), QStringLiteral("title"), QStringLiteral("description"),
                   QStringLiteral("time_limit_s"), QStringLiteral("seeds"),
                   QStringLiteral("variants"), QStringLiteral("laps"),
                   QStringLiteral("park_distance_cm"), QStringLiteral("metrics"),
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
    return readScoring(root);
}

} // namespace

QStringList metricNames()
{
    return {QStringLiteral("laps"),
            QStringLiteral("lap_time_s"),
            QStringLiteral("mean_line_distance_cm"),
            QStringLiteral("max_line_distance_cm"),
            QStringLiteral("time_off_line_s"),
            QStringLiteral("distance_cm"),
            QStringLiteral("contacts"),
            QStringLiteral("final_distance_cm"),
            QStringLiteral("final_error_cm"),
            QStringLiteral("facing_error_deg"),
            QStringLiteral("time_to_stop_s"),
            QStringLiteral("time_s")};
}

QStringList builtInChallenges()
{
    return {QStringLiteral("line-lap"), QStringLiteral("wall-avoid"), QStringLiteral("park")};
}

ChallengeLoad parseChallenge(const QByteArray &json, const QString &fileName)
{
    ChallengeLoad result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        result.error = QStringLiteral("%1: not a JSON object: %2")
                           .arg(fileName, parseError.error != QJsonParseError::NoError
                                              ? parseError.errorString()
                                              : QStringLiteral("another kind of value"));
        return result;
    }
    Challenge challenge;
    challenge.name = QFileInfo(fileName).completeBaseName();
    ChallengeReader reader(challenge, QFileInfo(fileName).absolutePath());
    if (!reader.read(document.object())) {
        result.error = fileName + QStringLiteral(": ") + reader.problem();
        return result;
    }
    if (challenge.title.isEmpty())
        challenge.title = challenge.name;
    result.challenge = challenge;
    return result;
}

ChallengeLoad loadChallenge(const QString &nameOrPath)
{
    ChallengeLoad result;
    const bool isFile = isFileName(nameOrPath);
    if (!isFile && !builtInChallenges().contains(nameOrPath)) {
        result.error = QStringLiteral("%1: no such built-in challenge (the built-in challenges "
                                      "are %2; a file's name ends in .json)")
                           .arg(nameOrPath, builtInChallenges().join(QStringLiteral(", ")));
        return result;
    }
    initChallengeResources();
    QFile file(isFile ? nameOrPath
                      : QStringLiteral(":/rovanta/challenges/%1.json").arg(nameOrPath));
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: cannot read: %2").arg(nameOrPath, file.errorString());
        return result;
    }
    return parseChallenge(file.readAll(), isFile ? nameOrPath : nameOrPath + ".json");
}

RobotSim::WorldLoad variantWorld(const Variant &variant)
{
    RobotSim::WorldLoad load = RobotSim::loadWorld(variant.world);
    if (load.world && variant.start)
        load.world->start = *variant.start;
    return load;
}

} // namespace Grading
