// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a world file (docs/worlds.md): each field is checked for its type and range,
// unknown fields are refused (a misspelt "widht" would otherwise pass unseen), and the
// first problem is told as "FILE: PLACE: problem", PLACE being the JSON path of the
// field ("lines[2].points[1]"). The built-in worlds are compiled in from worlds/.
#include "worldmap.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

static void initWorldResources()
{
    Q_INIT_RESOURCE(worlds);
}

namespace RobotSim {

namespace {

constexpr double LargestFloor = 10000; // cm

class WorldReader
{
public:
    explicit WorldReader(WorldMap &map) : m_map(map) {}

    bool read(const QJsonObject &root);
    [[nodiscard]] QString problem() const { return m_problem; }

private:
    bool fail(const QString &place, const QString &problem)
    {
        m_problem = place.isEmpty() ? problem : place + QStringLiteral(": ") + problem;
        return false;
    }
    bool onlyKeys(const QJsonObject &object, const QString &place, const QStringList &keys);
    bool object(const QJsonValue &value, const QString &place, QJsonObject &out);
    bool array(const QJsonObject &parent, const QString &key, const QString &place,
               QJsonArray &out);
    bool number(const QJsonObject &parent, const QString &key, const QString &place,
                double low, double high, double &out, bool required = true);
    bool point(const QJsonValue &value, const QString &place, Point &out);
    bool pointField(const QJsonObject &parent, const QString &key, const QString &place,
                    Point &out);
    bool onFloor(const Point &p, const QString &place);
    bool readFloor(const QJsonObject &root);
    bool readWall(const QJsonValue &value, const QString &place);
    bool readBox(const QJsonValue &value, const QString &place);
    bool readLine(const QJsonValue &value, const QString &place);
    bool readStart(const QJsonObject &root);

    WorldMap &m_map;
    QString m_problem;
};

QString child(const QString &place, const QString &key)
{
    return place.isEmpty() ? key : place + QLatin1Char('.') + key;
}

QString item(const QString &place, int index)
{
    return QStringLiteral("%1[%2]").arg(place).arg(index);
}

QString numberText(double value)
{
    return QString::number(value, 'g', 10);
}

bool WorldReader::onlyKeys(const QJsonObject &object, const QString &place,
                           const QStringList &keys)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!keys.contains(it.key())) {
            return fail(child(place, it.key()),
                        QStringLiteral("unknown field (expected one of: %1)")
                            .arg(keys.join(QStringLiteral(", "))));
        }
    }
    return true;
}

bool WorldReader::object(const QJsonValue &value, const QString &place, QJsonObject &out)
{
    if (!value.isObject())
        return fail(place, QStringLiteral("must be an object { ... }"));
    out = value.toObject();
    return true;
}

bool WorldReader::array(const QJsonObject &parent, const QString &key, const QString &place,
                        QJsonArray &out)
{
    const QJsonValue value = parent.value(key);
    if (value.isUndefined()) {
        out = QJsonArray();
        return true;
    }
    if (!value.isArray())
        return fail(child(place, key), QStringLiteral("must be a list [ ... ]"));
    out = value.toArray();
    return true;
}

bool WorldReader::number(const QJsonObject &parent, const QString &key, const QString &place,
                         double low, double high, double &out, bool required)
{
    const QJsonValue value = parent.value(key);
    const QString where = child(place, key);
    if (value.isUndefined()) {
        if (required)
            return fail(where, QStringLiteral("missing"));
        return true;
    }
    if (!value.isDouble())
        return fail(where, QStringLiteral("must be a number"));
    const double number = value.toDouble();
    if (!(number >= low && number <= high)) {
        return fail(where, QStringLiteral("%1 is out of range: must be from %2 to %3")
                               .arg(numberText(number), numberText(low), numberText(high)));
    }
    out = number;
    return true;
}

bool WorldReader::point(const QJsonValue &value, const QString &place, Point &out)
{
    const QJsonArray pair = value.toArray();
    if (!value.isArray() || pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
        return fail(place, QStringLiteral("must be a point [x, y] in cm"));
    out = {pair.at(0).toDouble(), pair.at(1).toDouble()};
    return onFloor(out, place);
}

bool WorldReader::pointField(const QJsonObject &parent, const QString &key,
                             const QString &place, Point &out)
{
    if (!parent.contains(key))
        return fail(child(place, key), QStringLiteral("missing"));
    return point(parent.value(key), child(place, key), out);
}

bool WorldReader::onFloor(const Point &p, const QString &place)
{
    if (p.x >= 0 && p.x <= m_map.width && p.y >= 0 && p.y <= m_map.depth)
        return true;
    return fail(place, QStringLiteral("[%1, %2] lies outside the %3 x %4 floor")
                           .arg(numberText(p.x), numberText(p.y), numberText(m_map.width),
                                numberText(m_map.depth)));
}

bool WorldReader::readFloor(const QJsonObject &root)
{
    QJsonObject floor;
    if (!root.contains(QLatin1String("floor")))
        return fail(QStringLiteral("floor"), QStringLiteral("missing"));
    if (!object(root.value(QLatin1String("floor")), QStringLiteral("floor"), floor))
        return false;
    const QString place = QStringLiteral("floor");
    return onlyKeys(floor, place, {QStringLiteral("width"), QStringLiteral("depth")})
           && number(floor, QStringLiteral("width"), place, 50, LargestFloor, m_map.width)
           && number(floor, QStringLiteral("depth"), place, 50, LargestFloor, m_map.depth);
}

bool WorldReader::readWall(const QJsonValue &value, const QString &place)
{
    QJsonObject wall;
    Segment segment;
    if (!object(value, place, wall)
        || !onlyKeys(wall, place, {QStringLiteral("from"), QStringLiteral("to")})
        || !pointField(wall, QStringLiteral("from"), place, segment.from)
        || !pointField(wall, QStringLiteral("to"), place, segment.to))
        return false;
    m_map.walls.append(segment);
    return true;
}

bool WorldReader::readBox(const QJsonValue &value, const QString &place)
{
    QJsonObject object;
    Box box;
    if (!this->object(value, place, object)
        || !onlyKeys(object, place,
                     {QStringLiteral("centre"), QStringLiteral("width"), QStringLiteral("depth"),
                      QStringLiteral("angle")})
        || !pointField(object, QStringLiteral("centre"), place, box.centre)
        || !number(object, QStringLiteral("width"), place, 1, LargestFloor, box.width)
        || !number(object, QStringLiteral("depth"), place, 1, LargestFloor, box.depth)
        || !number(object, QStringLiteral("angle"), place, -360, 360, box.angle, false))
        return false;
    m_map.boxes.append(box);
    return true;
}

bool WorldReader::readLine(const QJsonValue &value, const QString &place)
{
    QJsonObject object;
    if (!this->object(value, place, object))
        return false;
    LineShape line;
    const QString shape = object.value(QLatin1String("shape")).toString();
    const QString widthKey = QStringLiteral("width");
    if (shape == QLatin1String("arc")) {
        line.kind = LineShape::Kind::Arc;
        if (!onlyKeys(object, place,
                      {QStringLiteral("shape"), QStringLiteral("centre"), QStringLiteral("radius"),
                       QStringLiteral("from"), QStringLiteral("sweep"), widthKey})
            || !pointField(object, QStringLiteral("centre"), place, line.centre)
            || !number(object, QStringLiteral("radius"), place, 1, LargestFloor, line.radius)
            || !number(object, QStringLiteral("from"), place, -360, 360, line.from, false)
            || !number(object, QStringLiteral("sweep"), place, -360, 360, line.sweep, false))
            return false;
        if (line.sweep == 0)
            return fail(child(place, QStringLiteral("sweep")), QStringLiteral("must not be 0"));
    } else if (shape == QLatin1String("segment")) {
        Point from, to;
        if (!onlyKeys(object, place,
                      {QStringLiteral("shape"), QStringLiteral("from"), QStringLiteral("to"),
                       widthKey})
            || !pointField(object, QStringLiteral("from"), place, from)
            || !pointField(object, QStringLiteral("to"), place, to))
            return false;
        line.points = {from, to};
    } else if (shape == QLatin1String("polyline")) {
        QJsonArray points;
        if (!onlyKeys(object, place,
                      {QStringLiteral("shape"), QStringLiteral("points"), QStringLiteral("closed"),
                       widthKey})
            || !array(object, QStringLiteral("points"), place, points))
            return false;
        if (points.size() < 2) {
            return fail(child(place, QStringLiteral("points")),
                        QStringLiteral("needs at least 2 points"));
        }
        for (int i = 0; i < points.size(); ++i) {
            Point p;
            if (!point(points.at(i), item(child(place, QStringLiteral("points")), i), p))
                return false;
            line.points.append(p);
        }
        const QJsonValue closed = object.value(QLatin1String("closed"));
        if (!closed.isUndefined() && !closed.isBool()) {
            return fail(child(place, QStringLiteral("closed")),
                        QStringLiteral("must be true or false"));
        }
        line.closed = closed.toBool(false);
    } else {
        return fail(child(place, QStringLiteral("shape")),
                    QStringLiteral("must be \"arc\", \"segment\" or \"polyline\""));
    }
    if (!number(object, widthKey, place, 0.1, 50, line.width, false))
        return false;
    m_map.lines.append(line);
    return true;
}

bool WorldReader::readStart(const QJsonObject &root)
{
    const QString place = QStringLiteral("start");
    QJsonObject start;
    if (!root.contains(place))
        return fail(place, QStringLiteral("missing"));
    Point at;
    StartPose &pose = m_map.start;
    if (!object(root.value(place), place, start)
        || !onlyKeys(start, place,
                     {QStringLiteral("at"), QStringLiteral("bearing"), QStringLiteral("spread")})
        || !pointField(start, QStringLiteral("at"), place, at)
        || !number(start, QStringLiteral("bearing"), place, -360, 360, pose.bearing))
        return false;
    pose.x = at.x;
    pose.y = at.y;
    if (!start.contains(QLatin1String("spread")))
        return true;
    const QString spreadPlace = child(place, QStringLiteral("spread"));
    QJsonObject spread;
    return object(start.value(QLatin1String("spread")), spreadPlace, spread)
           && onlyKeys(spread, spreadPlace,
                       {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("bearing")})
           && number(spread, QStringLiteral("x"), spreadPlace, 0, LargestFloor, pose.spreadX,
                     false)
           && number(spread, QStringLiteral("y"), spreadPlace, 0, LargestFloor, pose.spreadY,
                     false)
           && number(spread, QStringLiteral("bearing"), spreadPlace, 0, 180,
                     pose.spreadBearing, false);
}

bool WorldReader::read(const QJsonObject &root)
{
    if (!onlyKeys(root, QString(),
                  {QStringLiteral("name"), QStringLiteral("description"), QStringLiteral("floor"),
                   QStringLiteral("walls"), QStringLiteral("boxes"), QStringLiteral("lines"),
                   QStringLiteral("start")}))
        return false;
    const QJsonValue name = root.value(QLatin1String("name"));
    if (!name.isUndefined()) {
        if (!name.isString() || name.toString().trimmed().isEmpty())
            return fail(QStringLiteral("name"), QStringLiteral("must be a text"));
        m_map.name = name.toString();
    }
    if (!readFloor(root))
        return false;
    const struct
    {
        const char *key;
        bool (WorldReader::*read)(const QJsonValue &, const QString &);
    } lists[] = {{"walls", &WorldReader::readWall},
                 {"boxes", &WorldReader::readBox},
                 {"lines", &WorldReader::readLine}};
    for (const auto &list : lists) {
        QJsonArray values;
        const QString key = QString::fromLatin1(list.key);
        if (!array(root, key, QString(), values))
            return false;
        for (int i = 0; i < values.size(); ++i) {
            if (!(this->*list.read)(values.at(i), item(key, i)))
                return false;
        }
    }
    return readStart(root);
}

// "line 3, column 7" for an offset into the text.
QString textPosition(const QByteArray &text, int offset)
{
    const QByteArray before = text.left(offset);
    const int line = before.count('\n') + 1;
    const int column = offset - (before.lastIndexOf('\n') + 1) + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

} // namespace

QStringList builtInWorlds()
{
    return {QStringLiteral("circle"), QStringLiteral("oval"), QStringLiteral("figure-eight"),
            QStringLiteral("gap"), QStringLiteral("boxes"), QStringLiteral("parking")};
}

WorldLoad parseWorld(const QByteArray &json, const QString &fileName)
{
    WorldLoad result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("%1: not valid JSON at %2: %3")
                           .arg(fileName, textPosition(json, parseError.offset),
                                parseError.errorString());
        return result;
    }
    if (!document.isObject()) {
        result.error = QStringLiteral("%1: must hold one JSON object { ... }").arg(fileName);
        return result;
    }
    WorldMap map;
    map.lines.clear();
    map.name = QFileInfo(fileName).completeBaseName();
    WorldReader reader(map);
    if (!reader.read(document.object())) {
        result.error = fileName + QStringLiteral(": ") + reader.problem();
        return result;
    }
    result.world = map;
    return result;
}

QByteArray worldToJson(const WorldMap &map)
{
    const auto point = [](const Point &p) { return QJsonArray{p.x, p.y}; };
    QJsonArray walls, boxes, lines;
    for (const Segment &wall : map.walls)
        walls.append(QJsonObject{{"from", point(wall.from)}, {"to", point(wall.to)}});
    for (const Box &box : map.boxes) {
        boxes.append(QJsonObject{{"centre", point(box.centre)}, {"width", box.width},
                                 {"depth", box.depth}, {"angle", box.angle}});
    }
    for (const LineShape &line : map.lines) {
        QJsonObject object{{"width", line.width}};
        if (line.kind == LineShape::Kind::Arc) {
            object.insert("shape", "arc");
            object.insert("centre", point(line.centre));
            object.insert("radius", line.radius);
            object.insert("from", line.from);
            object.insert("sweep", line.sweep);
        } else {
            QJsonArray points;
            for (const Point &p : line.points)
                points.append(point(p));
            object.insert("shape", "polyline");
            object.insert("points", points);
            object.insert("closed", line.closed);
        }
        lines.append(object);
    }
    const StartPose &start = map.start;
    const QJsonObject spread{{"x", start.spreadX}, {"y", start.spreadY},
                             {"bearing", start.spreadBearing}};
    const QJsonObject root{
        {"name", map.name},
        {"floor", QJsonObject{{"width", map.width}, {"depth", map.depth}}},
        {"walls", walls},
        {"boxes", boxes},
        {"lines", lines},
        {"start", QJsonObject{{"at", point({start.x, start.y})},
                              {"bearing", start.bearing},
                              {"spread", spread}}}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

WorldLoad loadWorld(const QString &nameOrPath)
{
    const bool isFile = nameOrPath.contains(QLatin1Char('/'))
                        || nameOrPath.endsWith(QLatin1String(".json"));
    if (!isFile && !builtInWorlds().contains(nameOrPath)) {
        WorldLoad result;
        result.error = QStringLiteral("%1: no such built-in world (the built-in worlds are %2; "
                                      "a file's name ends in .json)")
                           .arg(nameOrPath, builtInWorlds().join(QStringLiteral(", ")));
        return result;
    }
    initWorldResources();
    const QString path = isFile ? nameOrPath
                                : QStringLiteral(":/rovanta/worlds/%1.json").arg(nameOrPath);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        WorldLoad result;
        result.error = QStringLiteral("%1: cannot read: %2").arg(nameOrPath, file.errorString());
        return result;
    }
    WorldLoad result = parseWorld(file.readAll(), isFile ? nameOrPath : nameOrPath + ".json");
    if (result.world && !isFile)
        result.world->name = nameOrPath;
    return result;
}

} // namespace RobotSim
