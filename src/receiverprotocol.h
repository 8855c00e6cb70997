// The receiver's XML control interface: the documents the remote sends, the
// URL it sends them to, and how a reply is read into receiver state.
#pragma once

#include <QString>
#include <optional>

QT_BEGIN_NAMESPACE
class QByteArray;
class QUrl;
QT_END_NAMESPACE

namespace zonedial::protocol {

// Items of the interface: element paths below the root element.
inline constexpr char systemPowerItem[] = "System/Power_Control/Power";
inline constexpr char mainZonePowerItem[] = "Main_Zone/Power_Control/Power";
inline constexpr char volumeItem[] = "Main_Zone/Volume/Lvl";
inline constexpr char inputItem[] = "Main_Zone/Input/Input_Sel";

// The leaf text of every query.
inline constexpr char queryLeaf[] = "GetParam";

// One-line document: <YAMAHA_AV rootAttributes> with the elements of itemPath
// nested inside it and leaf (text or markup) in the innermost element.
QString yamahaDocument(const QString &rootAttributes, const QString &itemPath, const QString &leaf);

QString powerQuery();
QString volumeQuery();
QString inputQuery();
QString powerCommand(bool on);
QString inputCommand(const QString &inputName);
QString volumeCommand(int tenthsOfDb);

// <Val>…</Val><Exp>1</Exp><Unit>dB</Unit>: the level in tenths of a decibel.
QString volumeLevel(int tenthsOfDb);

// http://<address>:80/YamahaRemoteControl/ctrl, the address taken verbatim.
QUrl controlUrl(const QString &address);

// The volume kept for a dial value: half-decibel marks stay, anything else
// moves toward zero to the whole decibel (-456 -> -450, -455 stays).
int roundVolume(int tenthsOfDb);

// Bytes decoded as UTF-8 up to the first NUL byte, or the end.
QString utf8UpToNul(const QByteArray &bytes);

// The status items found in a reply; an item that is absent stays empty.
struct StatusReport
{
    std::optional<bool> power;
    std::optional<int> volume;
    std::optional<QString> input;
};

StatusReport readStatus(const QString &replyText);

} // namespace zonedial::protocol
