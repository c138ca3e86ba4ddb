// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the port doctor's facts from the running Linux system: stat, access and one
// open of each device, the lock directories, /proc for programs and their open files,
// /sys for USB devices, and the user's groups from the session and from /etc/group.
#include "probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace PortDoctor {

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

QString groupNameOf(gid_t id)
{
    const group *entry = ::getgrgid(id);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

QString userNameOf(uid_t id)
{
    const passwd *entry = ::getpwuid(id);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(id);
}

// The names in a folder, without looking at each entry (which /proc makes slow).
QStringList entryNames(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    ::closedir(dir);
    return names;
}

QList<qint64> processIds()
{
    QList<qint64> ids;
    const QStringList entries = entryNames(QStringLiteral("/proc"));
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok)
            ids << pid;
    }
    return ids;
}

QString processUser(qint64 pid)
{
    struct stat info{};
    const QByteArray folder = QFile::encodeName(QStringLiteral("/proc/%1").arg(pid));
    return ::stat(folder.constData(), &info) == 0 ? userNameOf(info.st_uid) : QString();
}

QString programName(qint64 pid)
{
    return QString::fromLocal8Bit(
        readSmallFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed());
}

// Programs with a file descriptor on the device. Only the user's own processes can be
// seen unless this runs as root.
QList<Process> programsUsing(const QString &devicePath)
{
    const QByteArray target = QFile::encodeName(QFileInfo(devicePath).canonicalFilePath());
    QList<Process> users;
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (qint64 pid : processIds()) {
        if (pid == ownPid)
            continue;
        const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = entryNames(fdFolder);
        for (const QString &fd : fds) {
            char link[4096];
            const QByteArray linkPath = QFile::encodeName(fdFolder + QLatin1Char('/') + fd);
            const ssize_t length = ::readlink(linkPath.constData(), link, sizeof link);
            if (length > 0 && QByteArray(link, int(length)) == target) {
                users << Process{pid, programName(pid), processUser(pid)};
                break;
            }
        }
    }
    return users;
}

// The folders where serial lock files live; Qt's serial port picks the first of
// them that it may write to.
QStringList lockFolders()
{
    QStringList folders;
    const QStringList candidates = {
        QStringLiteral("/var/lock"),  QStringLiteral("/run/lock"),
        QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),   QDir::tempPath()};
    for (const QString &candidate : candidates) {
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        if (!canonical.isEmpty() && !folders.contains(canonical))
            folders << canonical;
    }
    return folders;
}

// The port's lock by the client library's own rule (portlock.h), so that the doctor
// and the library never disagree on whether a port is locked.
void findLock(PortFacts &facts)
{
    using rovanta::detail::LockState;
    const LockState lock = rovanta::detail::inspectLock(QFile::encodeName(facts.path)
                                                            .toStdString());
    facts.lockKind = lock.kind;
    if (lock.kind == LockState::Kind::Free)
        return;
    facts.lockPath = QFile::decodeName(lock.lockPath.c_str());
    const std::string contents = rovanta::detail::lockFileContents(lock.lockPath);
    facts.lockContents = QByteArray(contents.data(), int(contents.size()));
    facts.lockHolder = Process{lock.holder, QString::fromStdString(lock.holderName),
                               QString::fromStdString(lock.holderUser)};
    struct stat info{};
    if (::lstat(lock.lockPath.c_str(), &info) == 0)
        facts.lockOwnerName = userNameOf(info.st_uid);
}

PortFacts probeDevice(const QString &path)
{
    PortFacts facts;
    facts.path = path;
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat info{};
    if (::stat(nativePath.constData(), &info) != 0) {
        facts.exists = false;
        facts.target = QFileInfo(path).symLinkTarget();
        return facts;
    }
    facts.mode = info.st_mode;
    facts.ownerName = userNameOf(info.st_uid);
    facts.ownerId = info.st_uid;
    const QString target = QFileInfo(path).canonicalFilePath();
    if (!target.isEmpty() && target != path)
        facts.target = target;
    facts.groupId = info.st_gid;
    facts.groupName = groupNameOf(info.st_gid);
    facts.accessAllowed = ::access(nativePath.constData(), R_OK | W_OK) == 0;
    // Only a character device may be a serial port; nothing else is opened (a FIFO would
    // block, a regular file is no port).
    if (!S_ISCHR(info.st_mode)) {
        facts.notATerminal = true;
        return facts;
    }
    // The one real open: non-blocking, so that a missing carrier cannot hang it, and
    // without becoming the device's controlling terminal. A serial port is a terminal.
    const int fd = ::open(nativePath.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        facts.openError = errno;
    } else {
        facts.notATerminal = !::isatty(fd);
        ::close(fd);
    }
    findLock(facts);
    facts.openedBy = programsUsing(path);
    return facts;
}

void addQtDetails(PortFacts &facts, const QSerialPortInfo &info)
{
    facts.description = info.description();
    facts.manufacturer = info.manufacturer();
    facts.serialNumber = info.serialNumber();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
        facts.usbId = UsbId{info.vendorIdentifier(), info.productIdentifier()};
}

quint16 readHexId(const QString &path)
{
    return quint16(readSmallFile(path).trimmed().toUInt(nullptr, 16));
}

// The groups of an account as /etc/group lists them, with its primary group.
QList<uint> accountGroupsOf(const passwd &account)
{
    QList<uint> result;
    int size = 64;
    std::vector<gid_t> groups(size_t(size), 0);
    while (::getgrouplist(account.pw_name, account.pw_gid, groups.data(), &size) < 0)
        groups.resize(size_t(size));
    for (int i = 0; i < size; ++i)
        result << groups[size_t(i)];
    return result;
}

// The folder where Qt's serial port would write this account's lock files: the first
// one it may read and write. Judged from the folder's owner, group and mode, so that
// it holds for any account.
QString lockFolderFor(uid_t userId, const QList<uint> &groups)
{
    for (const QString &folder : lockFolders()) {
        struct stat info{};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
            continue;
        const mode_t wanted = S_IRUSR | S_IWUSR | S_IXUSR;
        mode_t granted = 0;
        if (userId == 0)
            granted = wanted;
        else if (info.st_uid == userId)
            granted = info.st_mode & wanted;
        else if (groups.contains(info.st_gid))
            granted = (info.st_mode & (S_IRGRP | S_IWGRP | S_IXGRP)) << 3;
        else
            granted = (info.st_mode & (S_IROTH | S_IWOTH | S_IXOTH)) << 6;
        if ((granted & wanted) == wanted)
            return folder;
    }
    return {};
}

QStringList groupNames(const QList<uint> &groups)
{
    QStringList names;
    for (uint id : groups)
        names << groupNameOf(id);
    return names;
}

} // namespace

std::optional<UserFacts> namedAccount(const QString &name)
{
    const passwd *account = ::getpwnam(name.toLocal8Bit().constData());
    if (!account)
        return {};
    UserFacts user;
    user.userId = account->pw_uid;
    user.userName = name;
    user.namedAccount = true;
    user.accountGroups = accountGroupsOf(*account);
    user.sessionGroups = user.accountGroups;
    user.accountGroupNames = groupNames(user.accountGroups);
    user.lockFolder = lockFolderFor(account->pw_uid, user.accountGroups);
    return user;
}

UserFacts currentUser()
{
    UserFacts user;
    user.userId = ::getuid();
    user.userName = userNameOf(::getuid());

    user.sessionGroups << ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(size_t(count), 0);
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i)
            user.sessionGroups << groups[size_t(i)];
    }

    if (const passwd *account = ::getpwuid(::getuid()))
        user.accountGroups = accountGroupsOf(*account);
    user.accountGroupNames = groupNames(user.accountGroups);
    user.lockFolder = lockFolderFor(::getuid(), user.sessionGroups);
    return user;
}

SystemFacts currentSystem()
{
    SystemFacts system;
    system.ownPid = QCoreApplication::applicationPid();
    for (qint64 pid : processIds())
        system.processes << Process{pid, programName(pid), processUser(pid)};
    const QStringList brlttyFiles = {
        QStringLiteral("/bin/brltty"), QStringLiteral("/usr/bin/brltty"),
        QStringLiteral("/sbin/brltty"), QStringLiteral("/usr/sbin/brltty"),
        QStringLiteral("/lib/udev/rules.d/85-brltty.rules"),
        QStringLiteral("/usr/lib/udev/rules.d/85-brltty.rules")};
    for (const QString &file : brlttyFiles)
        system.brlttyInstalled = system.brlttyInstalled || QFileInfo::exists(file);
    const QDir devices(QStringLiteral("/dev"));
    const QStringList adapters = devices.entryList(
        {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::System, QDir::Name);
    for (const QString &name : adapters)
        system.usbSerialDevices << devices.filePath(name);
    return system;
}

QList<PortFacts> listedPorts()
{
    QList<PortFacts> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        PortFacts facts = probeDevice(info.systemLocation());
        addQtDetails(facts, info);
        ports << facts;
    }
    return ports;
}

PortFacts probePath(const QString &path)
{
    PortFacts facts = probeDevice(path);
    facts.listedByQt = false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        if (info.systemLocation() == path || info.systemLocation() == canonical) {
            addQtDetails(facts, info);
            facts.listedByQt = true;
        }
    }
    return facts;
}

QList<UsbId> pluggedUsbDevices()
{
    QList<UsbId> devices;
    const QDir folder(QStringLiteral("/sys/bus/usb/devices"));
    const QStringList entries = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QString vendorFile = folder.filePath(entry + QStringLiteral("/idVendor"));
        if (!QFileInfo::exists(vendorFile))
            continue;
        devices << UsbId{readHexId(vendorFile),
                         readHexId(folder.filePath(entry + QStringLiteral("/idProduct")))};
    }
    return devices;
}

} // namespace PortDoctor
